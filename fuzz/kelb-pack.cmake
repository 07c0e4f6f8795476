# Fuzz target of kelb-pack's reader (what 'list' reads of a launcher), over
# files held in memory. kelb-pack's library is built again here with the
# fuzzer's coverage instrumentation. Its seeds (the reader tests' hostile
# launchers, small, and launchers kelb-pack makes from the test stubs) are
# written by kelb-pack-reader-fuzz-write-seeds at build time.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBMSI REQUIRED IMPORTED_TARGET libmsi-1.0)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)

get_target_property(kelb_pack_sources kelb-pack-lib SOURCES)
get_target_property(kelb_pack_dir kelb-pack-lib SOURCE_DIR)
set(kelb_pack_fuzz_sources)
foreach(source ${kelb_pack_sources})
  if(IS_ABSOLUTE ${source})
    list(APPEND kelb_pack_fuzz_sources ${source})
  else()
    list(APPEND kelb_pack_fuzz_sources ${kelb_pack_dir}/${source})
  endif()
endforeach()
add_library(kelb-pack-lib-fuzz STATIC ${kelb_pack_fuzz_sources})
target_compile_options(kelb-pack-lib-fuzz PRIVATE -fsanitize=fuzzer-no-link)
target_include_directories(kelb-pack-lib-fuzz PUBLIC ${kelb_pack_dir} ${CMAKE_SOURCE_DIR}/Installer/win/Stub)
target_link_libraries(kelb-pack-lib-fuzz PUBLIC OpenSSL::Crypto PkgConfig::LIBMSI PkgConfig::LIBZIP PkgConfig::PUGIXML)

set(kelb_pack_seeds ${CMAKE_CURRENT_BINARY_DIR}/kelb-pack-reader-fuzz-seeds)
set(kelb_pack_stubs ${CMAKE_BINARY_DIR}/tests/host/kelb-pack-stubs)
add_executable(kelb-pack-reader-fuzz-write-seeds kelb-pack-reader-fuzz-write-seeds.cpp)
target_include_directories(kelb-pack-reader-fuzz-write-seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
add_custom_command(
  OUTPUT ${kelb_pack_seeds}/.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kelb_pack_seeds}
  COMMAND kelb-pack-reader-fuzz-write-seeds ${kelb_pack_seeds} $<TARGET_FILE:kelb-pack>
          ${kelb_pack_stubs}/stub64-stripped.exe ${kelb_pack_stubs}/stub32-stripped.exe
  COMMAND ${CMAKE_COMMAND} -E touch ${kelb_pack_seeds}/.stamp
  DEPENDS kelb-pack-reader-fuzz-write-seeds kelb-pack kelb-pack-test-stubs
          ${CMAKE_SOURCE_DIR}/tests/host/kelb-pack-hostile.h
  COMMENT "Writing the seeds of kelb-pack-reader-fuzz"
  VERBATIM)
add_custom_target(kelb-pack-reader-fuzz-seed-files DEPENDS ${kelb_pack_seeds}/.stamp)

# Every input is read within kelb-pack's limits: an allocation of more than
# 64 MiB is a finding.
tulo_add_fuzzer(kelb-pack-reader-fuzz kelb-pack-reader-fuzz.cpp SEED_DIR ${kelb_pack_seeds}
                ARGS -malloc_limit_mb=64 -rss_limit_mb=1024)
target_link_libraries(kelb-pack-reader-fuzz PRIVATE kelb-pack-lib-fuzz)
add_dependencies(kelb-pack-reader-fuzz kelb-pack-reader-fuzz-seed-files)

# Fuzz target of kelb-pack's package reader: damaged .msi files read through
# the child process that contains libmsi. Its seeds: the fixture package as
# wixl builds it for x64 and x86, and with the damages that crash libmsi,
# written at build time. A read forks a reader, so inputs are slow; the
# reader's own 30-second limit is within the fuzzer's timeout.
find_program(KELB_WIXL wixl REQUIRED)
set(kelb_pack_msi_seeds ${CMAKE_CURRENT_BINARY_DIR}/kelb-pack-msi-fuzz-seeds)
set(kelb_pack_msi_work ${CMAKE_CURRENT_BINARY_DIR}/kelb-pack-msi-fuzz-packages)
set(kelb_pack_msi_wxs ${CMAKE_SOURCE_DIR}/tests/fixtures/msi/product.wxs)
set(kelb_pack_msi_vars -D "Name=Kelb Fuzz" -D Version=1.2.3 -D Manufacturer=Corvane
    -D UpgradeCode={6D1E7F1C-5B0A-4C51-9A5F-2F4B1C8E0A05})
add_executable(kelb-pack-msi-fuzz-write-seeds kelb-pack-msi-fuzz-write-seeds.cpp)
target_include_directories(kelb-pack-msi-fuzz-write-seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
add_custom_command(
  OUTPUT ${kelb_pack_msi_seeds}/.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kelb_pack_msi_seeds} ${kelb_pack_msi_work}
  COMMAND ${KELB_WIXL} -a x64 -D ProgramFiles=ProgramFiles64Folder -D Win64=yes -D Scope=perMachine
          ${kelb_pack_msi_vars} -o ${kelb_pack_msi_work}/x64.msi ${kelb_pack_msi_wxs}
  COMMAND ${KELB_WIXL} -a x86 -D ProgramFiles=ProgramFilesFolder -D Win64=no -D Scope=perUser
          ${kelb_pack_msi_vars} -o ${kelb_pack_msi_work}/x86.msi ${kelb_pack_msi_wxs}
  COMMAND kelb-pack-msi-fuzz-write-seeds ${kelb_pack_msi_seeds} ${kelb_pack_msi_work}/x64.msi
          ${kelb_pack_msi_work}/x86.msi
  COMMAND ${CMAKE_COMMAND} -E touch ${kelb_pack_msi_seeds}/.stamp
  DEPENDS kelb-pack-msi-fuzz-write-seeds ${kelb_pack_msi_wxs} ${CMAKE_SOURCE_DIR}/tests/fixtures/msi/hello.txt
          ${CMAKE_SOURCE_DIR}/tests/host/kelb-pack-msi-damage.h
  COMMENT "Writing the seeds of kelb-pack-msi-fuzz"
  VERBATIM)
add_custom_target(kelb-pack-msi-fuzz-seed-files DEPENDS ${kelb_pack_msi_seeds}/.stamp)

tulo_add_fuzzer(kelb-pack-msi-fuzz kelb-pack-msi-fuzz.cpp SEED_DIR ${kelb_pack_msi_seeds} ARGS -timeout=60)
target_link_libraries(kelb-pack-msi-fuzz PRIVATE kelb-pack-lib-fuzz)
add_dependencies(kelb-pack-msi-fuzz kelb-pack-msi-fuzz-seed-files)
