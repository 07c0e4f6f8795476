# Install rules and the Debian package of kelb-pack (host trees only):
# <prefix>/bin/kelb-pack, its manual page, and the two launcher stubs in
# <prefix>/share/kelb, where the installed tool looks for them. The stubs are
# the products of the Windows trees; ./kelb package builds those first.
include(GNUInstallDirs)

set(KELB_PACKAGE_STUB_X86 ${CMAKE_SOURCE_DIR}/build/win32/KelbStub.exe CACHE FILEPATH
    "The x86 launcher stub the package installs as share/kelb/KelbStub-x86.exe")
set(KELB_PACKAGE_STUB_AMD64 ${CMAKE_SOURCE_DIR}/build/win64/KelbStub.exe CACHE FILEPATH
    "The x86-64 launcher stub the package installs as share/kelb/KelbStub-amd64.exe")

# A tool built with the sanitizers is a test build: it must not be installed
# or packaged.
if(KELB_SANITIZE)
  install(CODE "message(FATAL_ERROR \"this tree is built with sanitizers and is not installed: use the host-release preset\")")
endif()

install(TARGETS kelb-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page, compressed as Debian installs manual pages (gzip -n: no
# name or time stamp, so the package's bytes do not depend on when it was built).
find_program(KELB_GZIP gzip REQUIRED)
set(KELB_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/kelb-pack.1.gz)
add_custom_command(OUTPUT ${KELB_MAN_GZ}
  COMMAND ${KELB_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/tools/kelb-pack/kelb-pack.1 > ${KELB_MAN_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/kelb-pack/kelb-pack.1 VERBATIM)
add_custom_target(kelb-pack-man ALL DEPENDS ${KELB_MAN_GZ})
install(FILES ${KELB_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${KELB_PACKAGE_STUB_X86} DESTINATION ${CMAKE_INSTALL_DATADIR}/kelb RENAME KelbStub-x86.exe)
install(FILES ${KELB_PACKAGE_STUB_AMD64} DESTINATION ${CMAKE_INSTALL_DATADIR}/kelb RENAME KelbStub-amd64.exe)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Corvane <kelb@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes Windows installer launchers (Setup.exe) from MSI packages")
set(CPACK_PACKAGE_DESCRIPTION "kelb-pack packs Windows Installer packages into the Kelb launcher, a self-extracting
Setup.exe that verifies what it extracts before the installer runs, optionally signs it
with osslsigncode, and lists or extracts the packages of a launcher.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# kelb-pack links libcrypto (libssl3), libmsi (libmsi0) and GLib, which
# libmsi is built on (libglib2.0-0), libzip (libzip4), pugixml
# (libpugixml1v5), yaml-cpp (libyaml-cpp0.7) and the C++ runtime;
# osslsigncode is only needed for signing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libssl3, libmsi0, libglib2.0-0, libzip4, libpugixml1v5, libyaml-cpp0.7")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "osslsigncode")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/build)
include(CPack)
