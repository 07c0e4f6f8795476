# The launcher is reproducible: a second clean build at another path gives
# the same bytes (no time stamps, no build paths in the image). Needs no
# Wine, so it is registered in every Windows tree.
add_test(NAME win.reproducible.KelbStub
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE=${CMAKE_SOURCE_DIR} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
          -DREFERENCE=$<TARGET_FILE:KelbStub> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/reproducible
          "-DVERSION_ARGS=-DKELB_VERSION_MAJOR=${KELB_VERSION_MAJOR}\;-DKELB_VERSION_MINOR=${KELB_VERSION_MINOR}\;-DKELB_VERSION_BUILD=${KELB_VERSION_BUILD}\;-DKELB_VERSION_REVISION=${KELB_VERSION_REVISION}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/reproducible-stub.cmake)
set_tests_properties(win.reproducible.KelbStub PROPERTIES TIMEOUT 900 LABELS reproducible)
