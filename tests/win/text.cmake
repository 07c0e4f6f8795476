# Windows-side tests of the text modules: tulo_add_win_test(<name> <sources...>)
tulo_add_win_test(tstw-utf8-win utf8-win.cpp)
# The host tests of the UTF-8 module, on the Windows builds' code: the x86
# build walks ASCII with 32-bit operations, which no host build runs.
tulo_add_win_test(tstw-utf-8 ${CMAKE_SOURCE_DIR}/tests/host/utf-8.cpp)
