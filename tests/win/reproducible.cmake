# The launcher is reproducible: a second clean build at another path gives
# the same bytes (no time stamps, no build paths in the image). Needs no
# Wine, so it is registered in every Windows tree. The second build gets the
# same inputs, the first tree's certificates among them: the stand-ins the
# build makes are new keys and certificates each time.
list(GET KELB_STUB_CERT_FILES 0 kelb_repro_pub1)
list(GET KELB_STUB_CERT_FILES 1 kelb_repro_pub2)
list(GET KELB_STUB_CERT_FILES 2 kelb_repro_tsca)
add_test(NAME win.reproducible.KelbStub
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE=${CMAKE_SOURCE_DIR} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
          -DREFERENCE=$<TARGET_FILE:KelbStub> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/reproducible
          "-DCONFIGURE_ARGS=-DKELB_VERSION_MAJOR=${KELB_VERSION_MAJOR}|-DKELB_VERSION_MINOR=${KELB_VERSION_MINOR}|-DKELB_VERSION_BUILD=${KELB_VERSION_BUILD}|-DKELB_VERSION_REVISION=${KELB_VERSION_REVISION}|-DKELB_CERT_PUBLISHER1_DER=${kelb_repro_pub1}|-DKELB_CERT_PUBLISHER2_DER=${kelb_repro_pub2}|-DKELB_CERT_TIMESTAMP_CA_DER=${kelb_repro_tsca}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/reproducible-stub.cmake)
set_tests_properties(win.reproducible.KelbStub PROPERTIES TIMEOUT 900 LABELS reproducible)
