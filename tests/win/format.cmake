# Windows-side tests of the format modules: tulo_add_win_test(<name> <sources...>)
# The host tests of the engine and of the allocating front end, built for
# Windows, where va_list, long and the wide character type differ.
tulo_add_win_test(tstw-format ../host/format.cpp)
tulo_add_win_test(tstw-format-alloc ../host/format-alloc.cpp)
# On x86 the test's own calls would hand a double to the engine through the
# x87 unit, which quiets a signalling NaN on the way; with SSE moves the bits
# arrive as written, and the test sees what the engine does with them.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_compile_options(tstw-format PRIVATE -msse2 -mfpmath=sse)
endif()
