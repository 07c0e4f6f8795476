# Fuzz target of the launcher's package reading, over the host resource table.
# Its seeds (launchers' resources with one or two packages, and damaged ones)
# are written by stub-pkg-fuzz-write-seeds at build time.
set(kelb_stub_dir ${CMAKE_SOURCE_DIR}/Installer/win/Stub)
set(kelb_stub_seeds ${CMAKE_CURRENT_BINARY_DIR}/stub-pkg-fuzz-seeds)
add_executable(stub-pkg-fuzz-write-seeds stub-pkg-fuzz-write-seeds.cpp)
target_include_directories(stub-pkg-fuzz-write-seeds PRIVATE ${kelb_stub_dir})
add_custom_command(
  OUTPUT ${kelb_stub_seeds}/.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kelb_stub_seeds}
  COMMAND stub-pkg-fuzz-write-seeds ${kelb_stub_seeds}
  COMMAND ${CMAKE_COMMAND} -E touch ${kelb_stub_seeds}/.stamp
  DEPENDS stub-pkg-fuzz-write-seeds
  COMMENT "Writing the seeds of stub-pkg-fuzz"
  VERBATIM)
add_custom_target(stub-pkg-fuzz-seed-files DEPENDS ${kelb_stub_seeds}/.stamp)

tulo_add_fuzzer(stub-pkg-fuzz stub-pkg-fuzz.cpp ${KELB_STUB_HOST_PACKAGE_SOURCES} ${kelb_stub_dir}/KelbStubMessages.cpp
                ${kelb_stub_dir}/KelbStubSecrets.cpp
                SEED_DIR ${kelb_stub_seeds})
target_compile_definitions(stub-pkg-fuzz PRIVATE ${KELB_STUB_DEFINITIONS})
target_include_directories(stub-pkg-fuzz PRIVATE ${kelb_stub_dir} ${CMAKE_SOURCE_DIR}/Runtime)
add_dependencies(stub-pkg-fuzz stub-pkg-fuzz-seed-files)
