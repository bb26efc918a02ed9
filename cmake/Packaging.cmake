# Packaging.cmake: CPack settings; `cpack -G DEB` in a build tree makes the Debian packages of
# what cmake/Install.cmake installs, one per component: quarix (the programs), libmsgapi32-1
# (the shared library under its soname) and libmsgapi32-dev (header, link and msgapi(3)).
# Build the packages from a plain build (QUARIX_FAULT_HOOKS off), as a distribution would.
set(QUARIX_PACKAGE_MAINTAINER "Quarix Manager maintainers <quarix@example.org>"
    CACHE STRING "Maintainer field of the Debian package (name <address>)")

set(CPACK_PACKAGE_NAME "quarix")
set(CPACK_PACKAGE_VENDOR "Quarix Manager")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QUARIX_PACKAGE_MAINTAINER}")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before every package's own
# description, whose first line is the package's synopsis.
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/")

set(CPACK_COMPONENTS_ALL programs library development)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Depends between the packages: the same version of libmsgapi32-1.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE "quarix")
# Depends on the system's libraries is computed by dpkg-shlibdeps (package dpkg-dev) from the
# binaries themselves; libmsgapi32.so.1 is found in the build tree and comes from the
# component dependency above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/msgapi")

# Debian wants the long description wrapped; CPack indents every line by one blank.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME "quarix")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
"BAD_MSGS area manager for FidoNet nodes
Quarix walks the BAD_MSGS area of a FidoNet node whose echomail is tossed
into Squish and *.MSG message bases. It reads the AREA tag and the sender of
every message, moves the mail of unwanted and untagged areas to a Junk area
(or kills it), counts the rest per area and sender, and appends EchoArea lines
for the areas a configured uplink offers to the tosser's configuration, or
writes a report table.
.
The package holds the programs quarix (message-base library linked in) and
quarx32p (using the shared library libmsgapi32), the tool quarix-msg that
lists, dumps, adds and checks messages, manual pages and sample
configurations.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "libmsgapi32-1")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs")
# A shlibs entry for programs built against the library (only this package has a shared
# object, so only it gets one), and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
"message-base library for Squish and *.MSG areas
libmsgapi32 reads and writes FidoNet message areas: Squish bases (.sqd data
and .sqi index) and *.MSG directories, in the formats other FidoNet software
uses, with record locks shared with other programs and repairs of damaged
bases that never drop a readable message.
.
This package holds the shared library that quarx32p and third-party
programs bind at load time.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libmsgapi32-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"message-base library for Squish and *.MSG areas (development files)
libmsgapi32 reads and writes FidoNet message areas: Squish bases (.sqd data
and .sqi index) and *.MSG directories.
.
This package holds the header quarix/msgapi.h, which C (C99) and C++ programs
include, the link for -lmsgapi32 and the manual page msgapi(3).")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake)
endif()

include(CPack)
