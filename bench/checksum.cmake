# Benchmarks of the checksum modules. sha256-bench has a timing loop of its
# own, so it is built in the Windows trees too and runs there under Wine.
add_executable(sha256-bench sha256-bench.cpp)
target_link_libraries(sha256-bench PRIVATE tulo)
if(WIN32)
  target_link_options(sha256-bench PRIVATE -static)
endif()
