# The launcher's boxes as real windows: interactive runs under Xvfb, one test
# per case of window-boxes.py, screenshots in <tree>/window/. They use a prefix
# of their own (<prefix>-window): its server and the desktop wine-run.sh keeps
# start with the test's Xvfb display and end with it, while the shared prefix's
# desktop never has a display, so no other test's box can become a window that
# waits for a click; its single-instance mutex is not the one the launcher
# cases hold; and its setting that has Wine draw the title bar stays there.
# The two cases share that prefix, so they run one at a time.
function(kelb_window_tests)
  if(NOT KELB_PACK_EXE)
    return()
  endif()
  foreach(name IN ITEMS second-instance extract-done)
    add_test(NAME win.window.${name}
      COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/window-boxes.py --case ${name}
              --work ${CMAKE_CURRENT_BINARY_DIR}/window/${name} --shots ${CMAKE_BINARY_DIR}/window
              --stub $<TARGET_FILE:KelbStub> --test-stub $<TARGET_FILE:KelbStubTest> --kelb-pack ${KELB_PACK_EXE}
              --wine ${KELB_WINE} --prefix ${KELB_WINEPREFIX}-window --runner $<TARGET_FILE:exitcode-runner>
              --wine-run ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh)
    set_tests_properties(win.window.${name} PROPERTIES
      LABELS window RESOURCE_LOCK kelb-window SKIP_RETURN_CODE 77
      FAIL_REGULAR_EXPRESSION "WINDOW-MISMATCH" TIMEOUT 300)
  endforeach()
endfunction()
