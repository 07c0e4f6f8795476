# kelb-pack and the package records it shares with the launcher.

# The file name check, compiled from the launcher's own source.
tulo_add_host_test(tst-KelbStubPkgName KelbStubPkgName.cpp ${CMAKE_SOURCE_DIR}/Installer/win/Stub/KelbStubPkgName.cpp)
target_include_directories(tst-KelbStubPkgName PRIVATE ${CMAKE_SOURCE_DIR}/Installer/win/Stub)
# The options record's check and writer, likewise.
tulo_add_host_test(tst-KelbStubOptions KelbStubOptions.cpp ${CMAKE_SOURCE_DIR}/Installer/win/Stub/KelbStubOptions.cpp)
target_include_directories(tst-KelbStubOptions PRIVATE ${CMAKE_SOURCE_DIR}/Installer/win/Stub)

# The package settings record's check, and the skip conditions' syntax.
tulo_add_host_test(tst-KelbStubPkgSettings KelbStubPkgSettings.cpp
                   ${CMAKE_SOURCE_DIR}/Installer/win/Stub/KelbStubPkgSettings.cpp
                   ${CMAKE_SOURCE_DIR}/Installer/win/Stub/KelbStubPkgName.cpp
                   ${CMAKE_SOURCE_DIR}/Installer/win/Stub/KelbStubCondSyntax.cpp
                   ${CMAKE_SOURCE_DIR}/Installer/win/Stub/KelbStubMsiProps.cpp
                   ${CMAKE_SOURCE_DIR}/Installer/win/Stub/KelbStubSettingsText.cpp)
target_include_directories(tst-KelbStubPkgSettings PRIVATE ${CMAKE_SOURCE_DIR}/Installer/win/Stub)
tulo_add_host_test(tst-KelbStubCondSyntax KelbStubCondSyntax.cpp
                   ${CMAKE_SOURCE_DIR}/Installer/win/Stub/KelbStubCondSyntax.cpp
                   ${CMAKE_SOURCE_DIR}/Installer/win/Stub/KelbStubSettingsText.cpp)
target_include_directories(tst-KelbStubCondSyntax PRIVATE ${CMAKE_SOURCE_DIR}/Installer/win/Stub)

# The writer's modules, through the library the front ends use.
function(kelb_add_pack_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE kelb-pack-lib GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60)
endfunction()
kelb_add_pack_test(tst-pe-checksum pe-checksum.cpp)
kelb_add_pack_test(tst-pe-resources pe-resources.cpp)

# Small stubs of both kinds, made here with the cross compilers: with the
# resources the launcher stub has (icon group 101, version, application
# manifest) and without any; with a symbol table and debug sections after
# the resources (as linked) and stripped.
find_program(KELB_MINGW64_GCC x86_64-w64-mingw32-gcc REQUIRED)
find_program(KELB_MINGW32_GCC i686-w64-mingw32-gcc REQUIRED)
find_program(KELB_MINGW64_WINDRES x86_64-w64-mingw32-windres REQUIRED)
find_program(KELB_MINGW32_WINDRES i686-w64-mingw32-windres REQUIRED)
find_program(KELB_WRESTOOL wrestool REQUIRED)
find_program(KELB_OBJDUMP64 x86_64-w64-mingw32-objdump REQUIRED)
find_program(KELB_OBJDUMP32 i686-w64-mingw32-objdump REQUIRED)
# Debian's own interpreter, which has the pefile module.
find_program(KELB_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
# File names compared as Windows does, against Python's Unicode database.
kelb_add_pack_test(tst-win-upcase win-upcase.cpp)
target_compile_definitions(tst-win-upcase PRIVATE KELB_DEBIAN_PYTHON="${KELB_DEBIAN_PYTHON}")

set(KELB_PACK_FIXTURES ${CMAKE_SOURCE_DIR}/tests/fixtures/kelb-pack)
set(KELB_PACK_STUBS ${CMAKE_CURRENT_BINARY_DIR}/kelb-pack-stubs)
add_custom_command(OUTPUT ${KELB_PACK_STUBS}/stub.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELB_PACK_STUBS}
  COMMAND Python3::Interpreter ${KELB_PACK_FIXTURES}/make-icon.py ${KELB_PACK_STUBS}/stub.ico
  DEPENDS ${KELB_PACK_FIXTURES}/make-icon.py VERBATIM)
set(KELB_PACK_STUB_FILES)
foreach(bits 64 32)
  add_custom_command(OUTPUT ${KELB_PACK_STUBS}/stub${bits}.res
    COMMAND ${KELB_MINGW${bits}_WINDRES} -O coff -I ${KELB_PACK_STUBS} -I ${KELB_PACK_FIXTURES}
            -i ${KELB_PACK_FIXTURES}/stub.rc -o ${KELB_PACK_STUBS}/stub${bits}.res
    DEPENDS ${KELB_PACK_STUBS}/stub.ico ${KELB_PACK_FIXTURES}/stub.rc ${KELB_PACK_FIXTURES}/stub.manifest VERBATIM)
  foreach(variant linked stripped linked-nores stripped-nores)
    set(flags -O2)
    set(res ${KELB_PACK_STUBS}/stub${bits}.res)
    if(variant MATCHES "^stripped")
      list(APPEND flags -s)
    endif()
    if(variant MATCHES "nores$")
      set(res)
    endif()
    set(out ${KELB_PACK_STUBS}/stub${bits}-${variant}.exe)
    add_custom_command(OUTPUT ${out}
      COMMAND ${KELB_MINGW${bits}_GCC} ${flags} ${KELB_PACK_FIXTURES}/stub.c ${res} -o ${out}
      DEPENDS ${KELB_PACK_FIXTURES}/stub.c ${res} VERBATIM)
    list(APPEND KELB_PACK_STUB_FILES ${out})
  endforeach()
endforeach()
add_custom_target(kelb-pack-test-stubs ALL DEPENDS ${KELB_PACK_STUB_FILES})

# The front ends end to end, checked with independent readers.
find_package(nlohmann_json 3 REQUIRED)
kelb_add_pack_test(tst-display display.cpp)
target_link_libraries(tst-display PRIVATE nlohmann_json::nlohmann_json)
find_program(KELB_OSSLSIGNCODE osslsigncode REQUIRED)
find_program(KELB_OPENSSL openssl REQUIRED)
find_program(KELB_SCRIPT script REQUIRED)
find_program(KELB_GROFF groff REQUIRED)
find_program(KELB_WIXL wixl REQUIRED)
find_program(KELB_MSIINFO msiinfo REQUIRED)
find_program(KELB_MSIBUILD msibuild REQUIRED)
find_program(KELB_GCAB gcab REQUIRED)
foreach(test tst-kelb-pack tst-kelb-pack-launcher tst-kelb-pack-build tst-kelb-pack-options tst-kelb-pack-products
             tst-kelb-pack-manifest tst-kelb-pack-hostile tst-kelb-pack-hostile-mapped tst-file-io tst-kelb-pack-pkg-settings
             tst-kelb-pack-intune tst-kelb-pack-msi-reader)
  string(REPLACE "tst-" "" source ${test})
  kelb_add_pack_test(${test} ${source}.cpp)
  add_dependencies(${test} kelb-pack kelb-pack-raw kelb-pack-test-stubs)
  target_link_libraries(${test} PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(${test} PRIVATE
    KELB_PACK_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tools/kelb-pack"
    KELB_PACK_FIXTURES="${KELB_PACK_FIXTURES}"
    KELB_OSSLSIGNCODE="${KELB_OSSLSIGNCODE}"
    KELB_OPENSSL="${KELB_OPENSSL}"
    KELB_SCRIPT="${KELB_SCRIPT}"
    KELB_GROFF="${KELB_GROFF}"
    KELB_WIXL="${KELB_WIXL}"
    KELB_MSIINFO="${KELB_MSIINFO}"
    KELB_MSIBUILD="${KELB_MSIBUILD}"
    KELB_GCAB="${KELB_GCAB}"
    KELB_MSI_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/msi"
    KELB_PACK_EXE="$<TARGET_FILE:kelb-pack>"
    KELB_PACK_RAW_EXE="$<TARGET_FILE:kelb-pack-raw>"
    KELB_PACK_STUBS="${KELB_PACK_STUBS}"
    KELB_PACK_CHECK_PY="${CMAKE_CURRENT_SOURCE_DIR}/pe-check.py"
    KELB_WINGET_CHECK_PY="${CMAKE_CURRENT_SOURCE_DIR}/winget-manifest-check.py"
    KELB_INTUNEWIN_CHECK_PY="${CMAKE_CURRENT_SOURCE_DIR}/intunewin-check.py"
    KELB_LAUNCHER_HELP="${CMAKE_SOURCE_DIR}/tests/fixtures/KelbStub-help.txt"
    KELB_DEBIAN_PYTHON="${KELB_DEBIAN_PYTHON}"
    KELB_WRESTOOL="${KELB_WRESTOOL}"
    KELB_OBJDUMP64="${KELB_OBJDUMP64}"
    KELB_OBJDUMP32="${KELB_OBJDUMP32}")
endforeach()
