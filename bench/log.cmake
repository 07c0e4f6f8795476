# Benchmarks of the loggers: tulo_add_benchmark(<name> <sources...>)
# The logger's Windows-side files run here over POSIX stand-ins for the
# files, the lock and the clocks (log-bench-host.cpp).
set(KELB_LOG_BENCH_RUNTIME
  access create settings logger output prefix file-if rotate vmm instance default group-names hooks)
list(TRANSFORM KELB_LOG_BENCH_RUNTIME REPLACE "(.+)" "${CMAKE_SOURCE_DIR}/Runtime/common/log/log-\\1.cpp")
tulo_add_benchmark(log-bench log-bench.cpp log-bench-host.cpp ${KELB_LOG_BENCH_RUNTIME})
target_include_directories(log-bench PRIVATE ${KELB_GEN_DIR})
