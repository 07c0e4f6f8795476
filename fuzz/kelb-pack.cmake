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
