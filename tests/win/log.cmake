# Windows-side tests of the loggers: tulo_add_win_test(<name> <sources...>)
tulo_add_win_test(tstw-log log-win.cpp)
