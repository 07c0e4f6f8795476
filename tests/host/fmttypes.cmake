# Host tests of the %R format types: tulo_add_host_test(<name> <sources...>)
tulo_add_host_test(tst-format-rt format-rt.cpp)
tulo_add_host_test(tst-errmsg errmsg.cpp)
tulo_add_host_test(tst-errmsg-names errmsg-names.cpp $<TARGET_OBJECTS:tulo-lean>)
# The lean printer table, linked ahead of the runtime as the launcher links it.
tulo_add_host_test(tst-format-rt-lean format-rt-lean.cpp $<TARGET_OBJECTS:tulo-lean>)
