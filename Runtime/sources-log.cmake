# Runtime sources of the loggers: list(APPEND TULO_SOURCES <path relative to Runtime/> ...)

# Portable: the record, the three setting languages and the ring buffer,
# which the host tests and the fuzz target drive directly.
list(APPEND TULO_SOURCES
  common/log/log-record.cpp
  common/log/log-groups.cpp
  common/log/log-flags.cpp
  common/log/log-dest.cpp
  common/log/log-ringbuf.cpp
)
# Creation, statements, prefixes, files, locks and the default logger need
# the Windows platform (files, locks, clocks, environment).
if(WIN32)
  list(APPEND TULO_SOURCES
    common/log/log-access.cpp
    common/log/log-create.cpp
    common/log/log-settings.cpp
    common/log/log-logger.cpp
    common/log/log-output.cpp
    common/log/log-prefix.cpp
    common/log/log-file-if.cpp
    common/log/log-rotate.cpp
    common/log/log-vmm.cpp
    common/log/log-instance.cpp
    common/log/log-default.cpp
    common/log/log-group-names.cpp
    common/log/log-hooks.cpp
    r3/win/log-win.cpp
  )
endif()
