# Windows-side tests of the loggers: tulo_add_win_test(<name> <sources...>)
tulo_add_win_test(tstw-log log-win.cpp)

# The default logger: one process per environment, so not in the list of
# tests that run once each.
add_executable(tstw-log-default log-default-win.cpp)
target_link_libraries(tstw-log-default PRIVATE tulo kelb-gtest)
target_include_directories(tstw-log-default PRIVATE ${CMAKE_SOURCE_DIR}/Runtime ${CMAKE_SOURCE_DIR}/tests/host)
target_link_options(tstw-log-default PRIVATE -static)

function(kelb_log_default_tests)
  set(run COMMAND tstw-log-default --gtest_filter=DefaultLogger.)
  kelb_add_wine_test(win.log-default.without-environment ${run}WithoutEnvironment)
  kelb_add_wine_test(win.log-default.group-table ${run}GroupTable)
  kelb_add_wine_test(win.log-default.all-enabled-to-stderr
    ENV KELB_LOG=all.e KELB_LOG_DEST=stderr ${run}AllEnabledToStderr)
  kelb_add_wine_test(win.log-default.no-file
    ENV "KELB_LOG_DEST=nofile stderr" ${run}NoFileDestination)
  kelb_add_wine_test(win.log-default.bad-settings
    ENV "KELB_LOG_DEST=stderr bogus file=x" "KELB_LOG_FLAGS=xyz groupno nope" "KELB_LOG=rt_file.zzz.e =~ ++"
        KELB_LOG_MAX_PER_GROUP=12abc ${run}BadSettingsAreRefusedWithoutHarm)
  kelb_add_wine_test(win.log-default.threads-racing ${run}ThreadsRacingForTheFirstStatement)
endfunction()
if(KELB_RUN_WINDOWS_TESTS)
  cmake_language(DEFER CALL kelb_log_default_tests)
endif()
