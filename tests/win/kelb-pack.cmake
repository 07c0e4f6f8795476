# kelb-pack's output under the Windows loader: the probe, packed by
# kelb-pack and kelb-pack-raw (built for this machine by the host compiler),
# finds its resources with FindResourceExW under Wine.
set(KELB_PACK_FIXTURES ${CMAKE_SOURCE_DIR}/tests/fixtures/kelb-pack)
set(KELB_PACK_PROBE_RES ${CMAKE_CURRENT_BINARY_DIR}/kelb-pack-probe)
add_custom_command(OUTPUT ${KELB_PACK_PROBE_RES}/stub.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELB_PACK_PROBE_RES}
  COMMAND Python3::Interpreter ${KELB_PACK_FIXTURES}/make-icon.py ${KELB_PACK_PROBE_RES}/stub.ico
  DEPENDS ${KELB_PACK_FIXTURES}/make-icon.py VERBATIM)
add_custom_command(OUTPUT ${KELB_PACK_PROBE_RES}/stub-res.obj
  COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${KELB_PACK_PROBE_RES} -I ${KELB_PACK_FIXTURES}
          -i ${KELB_PACK_FIXTURES}/stub.rc -o ${KELB_PACK_PROBE_RES}/stub-res.obj
  DEPENDS ${KELB_PACK_PROBE_RES}/stub.ico ${KELB_PACK_FIXTURES}/stub.rc ${KELB_PACK_FIXTURES}/stub.manifest VERBATIM)
# The compiled resources are an object file for the linker.
set_source_files_properties(${KELB_PACK_PROBE_RES}/stub-res.obj PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_executable(kelb-pack-probe kelb-pack-probe.c ${KELB_PACK_PROBE_RES}/stub-res.obj)
target_link_options(kelb-pack-probe PRIVATE -static)
add_dependencies(kelb-pack-probe kelb-pack-host)

if(KELB_RUN_WINDOWS_TESTS)
  add_test(NAME win.kelb-pack.probe
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/kelb-pack-check.py
            --kelb-pack ${KELB_PACK_EXE} --kelb-pack-raw ${KELB_PACK_RAW_EXE}
            --probe $<TARGET_FILE:kelb-pack-probe> --work ${CMAKE_CURRENT_BINARY_DIR}/kelb-pack-check
            -- ${KELB_WINE_RUN} --runner=$<TARGET_FILE:exitcode-runner>)
  set_tests_properties(win.kelb-pack.probe PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endif()
