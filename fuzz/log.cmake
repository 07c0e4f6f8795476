# Fuzz targets of the loggers: tulo_add_fuzzer(<name> <sources...>)
tulo_add_fuzzer(log-settings-fuzz log-settings-fuzz.cpp)
target_include_directories(log-settings-fuzz PRIVATE ${CMAKE_SOURCE_DIR}/Runtime)
