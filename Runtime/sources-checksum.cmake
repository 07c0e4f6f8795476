# Runtime sources of the checksum modules: list(APPEND TULO_SOURCES <path relative to Runtime/> ...)

# Portable: built for the host too, where the unit tests run.
list(APPEND TULO_SOURCES
  common/checksum/sha256.cpp
)
