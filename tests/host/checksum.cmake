# Host tests of the checksum modules: tulo_add_host_test(<name> <sources...>)
tulo_add_host_test(tst-sha256 sha256.cpp)
