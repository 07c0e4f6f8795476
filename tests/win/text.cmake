# Windows-side tests of the text modules: tulo_add_win_test(<name> <sources...>)
tulo_add_win_test(tstw-utf8-win utf8-win.cpp)
# The host tests of the UTF-8 module, on the Windows builds' code: the x86
# build walks ASCII with 32-bit operations, which no host build runs.
tulo_add_win_test(tstw-utf-8 ${CMAKE_SOURCE_DIR}/tests/host/utf-8.cpp)
# GCC, unlike the host's clang, asks for braces around an expectation macro
# under an if; the file stays as the host tests have it.
target_compile_options(tstw-utf-8 PRIVATE -Wno-dangling-else)
