# Benchmarks of the text modules. utf16-bench has a timing loop of its own,
# so it is built in the Windows trees too and runs there under Wine.
add_executable(utf16-bench utf16-bench.cpp)
target_link_libraries(utf16-bench PRIVATE tulo)
target_include_directories(utf16-bench PRIVATE ${CMAKE_SOURCE_DIR}/Runtime)
if(WIN32)
  target_link_options(utf16-bench PRIVATE -static)
endif()
