# The launcher's size: at most 144 KiB without the icon's images on x86, the
# build that ships (128 KiB before the deployment switches, the packed
# defaults and the run log; the lean %R printer table then gave back 8 KiB
# for the prerequisites; 136 KiB until the elevated private directory, the
# hidden properties and the property text checks). The x86-64 stub is larger (wider code, .pdata/.xdata) and
# has no limit: its figure is printed. Needs no Wine, so it is registered in
# every Windows tree.
find_program(KELB_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(kelb_stub_size_check --report)
else()
  set(kelb_stub_size_check --limit 147456)
endif()
add_test(NAME win.stub-size
  COMMAND ${KELB_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/stub-size.py --stub $<TARGET_FILE:KelbStub>
          ${kelb_stub_size_check})
set_tests_properties(win.stub-size PROPERTIES LABELS "launcher;size" TIMEOUT 60)

# The launcher links the runtime's lean %R printer table: no format string of
# the launcher or the runtime may use a %R type that table leaves out.
add_test(NAME win.stub-format-types
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/stub-format-types.py --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(win.stub-format-types PROPERTIES LABELS "launcher;size" TIMEOUT 60)
