# Windows-side tests of the checksum modules: tulo_add_win_test(<name> <sources...>)
# The host test built for Windows: on x86 size_t is 32 bits, and the byte count
# has to carry past 4 GiB all the same.
tulo_add_win_test(tstw-sha256 ../host/sha256.cpp)
