# Packaging.cmake: CPack settings; `cpack -G DEB` in a build tree makes the Debian package of
# everything cmake/Install.cmake installs.
set(QUARIX_PACKAGE_MAINTAINER "Quarix Manager maintainers <quarix@example.org>"
    CACHE STRING "Maintainer field of the Debian package (name <address>)")

set(CPACK_PACKAGE_NAME "quarix")
set(CPACK_PACKAGE_VENDOR "Quarix Manager")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QUARIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BAD_MSGS area manager for FidoNet nodes")
# Debian wants the long description wrapped; CPack indents every line by one blank.
set(CPACK_PACKAGE_DESCRIPTION
"Quarix walks the BAD_MSGS area of a FidoNet node whose echomail is tossed
into Squish and *.MSG message bases. It reads the AREA tag and the sender of
every message, moves the mail of unwanted and untagged areas to a Junk area
(or kills it), counts the rest per area and sender, and appends EchoArea lines
for the areas a configured uplink offers to the tosser's configuration, or
writes a report table.
.
The package holds the programs quarix (message-base library linked in) and
quarx32p (using the shared library libmsgapi32), the tool quarix-msg that
lists, dumps, adds and checks messages, libmsgapi32 with its header for
third-party programs, manual pages and sample configurations.")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends is computed by dpkg-shlibdeps (package dpkg-dev) from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package carries libmsgapi32.so.1: give it a shlibs entry and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

include(CPack)
