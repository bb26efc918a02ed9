# Install.cmake: where the programs, the shared message-base library, its header, the manual
# pages, the licence and the sample configurations go under CMAKE_INSTALL_PREFIX (and DESTDIR).
#
# Every file belongs to one of three components, which cmake/Packaging.cmake makes into the
# Debian packages named beside them:
#   programs     quarix, quarx32p, quarix-msg, their manual pages, README, examples  (quarix)
#   library      libmsgapi32.so.1.0.0 and its soname link libmsgapi32.so.1        (libmsgapi32-1)
#   development  quarix/msgapi.h, the link libmsgapi32.so, msgapi(3)          (libmsgapi32-dev)
# Each package carries its copyright file and changelog in share/doc/<package>.
include(GNUInstallDirs)

# A build with the fault hooks installs programs and a library that obey the QUARIX_* fault
# variables: fine for a test, never for a node or a package.
if(QUARIX_FAULT_HOOKS)
  foreach(_component programs library development)
    install(CODE "message(WARNING \"${_component}: this build carries the fault hooks (QUARIX_FAULT_HOOKS): install or package from a build without them\")"
            COMPONENT ${_component})
  endforeach()
endif()

# quarx32p binds libmsgapi32.so.1 at load time; the RUNPATH lets an installed copy find the
# library next to it (bin/../lib) wherever the tree was installed or unpacked, without
# LD_LIBRARY_PATH.  quarix-msg gets the same in case it links the shared build.
foreach(_quarix_exe quarx32p quarix-msg)
  if(TARGET ${_quarix_exe})
    set_target_properties(${_quarix_exe} PROPERTIES
      INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
endforeach()

foreach(_quarix_exe quarix quarx32p quarix-msg)
  if(TARGET ${_quarix_exe})
    install(TARGETS ${_quarix_exe} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
endforeach()

# libmsgapi32.so.1.0.0 with its soname link libmsgapi32.so.1, and the development link
# libmsgapi32.so, so that third-party programs can link against it with -lmsgapi32.
if(TARGET msgapi32)
  install(TARGETS msgapi32 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT library NAMELINK_COMPONENT development)
endif()

# The interface for third-party programs: #include <quarix/msgapi.h>.
install(FILES ${PROJECT_SOURCE_DIR}/msgapi/include/quarix/msgapi.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarix COMPONENT development)

# Manual pages and the changelog go out compressed (gzip -9n: no name or time stamp inside, so
# the same sources give the same bytes), as a distribution's manual and doc folders hold them.
find_program(QUARIX_GZIP gzip)
set(_quarix_staged ${PROJECT_BINARY_DIR}/installed)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${_quarix_staged}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${_quarix_staged}/copyright @ONLY)
set(_quarix_pages man1/quarix.1 man1/quarx32p.1 man1/quarix-msg.1 man3/msgapi.3)
set(_quarix_compressed "")
if(QUARIX_GZIP)
  foreach(_page IN LISTS _quarix_pages ITEMS changelog)
    get_filename_component(_name ${_page} NAME)
    if(_page STREQUAL "changelog")
      set(_from ${_quarix_staged}/changelog)
    else()
      set(_from ${PROJECT_SOURCE_DIR}/man/${_name})
    endif()
    add_custom_command(OUTPUT ${_quarix_staged}/${_name}.gz
      COMMAND ${QUARIX_GZIP} -9n -c ${_from} > ${_quarix_staged}/${_name}.gz
      DEPENDS ${_from} VERBATIM)
    list(APPEND _quarix_compressed ${_quarix_staged}/${_name}.gz)
  endforeach()
  add_custom_target(quarix_compressed_docs ALL DEPENDS ${_quarix_compressed})
  set(_quarix_page_suffix ".gz")
  set(_quarix_page_dir ${_quarix_staged})
else()
  message(WARNING "gzip not found: the manual pages are installed uncompressed, the changelog not at all")
  set(_quarix_page_suffix "")
  set(_quarix_page_dir ${PROJECT_SOURCE_DIR}/man)
endif()

install(FILES ${_quarix_page_dir}/quarix.1${_quarix_page_suffix}
              ${_quarix_page_dir}/quarx32p.1${_quarix_page_suffix}
              ${_quarix_page_dir}/quarix-msg.1${_quarix_page_suffix}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
install(FILES ${_quarix_page_dir}/msgapi.3${_quarix_page_suffix}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)

# The licence goes out inside the copyright file below (a second copy would only repeat it).
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quarix COMPONENT programs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quarix/examples COMPONENT programs)

foreach(_component_package programs:quarix library:libmsgapi32-1 development:libmsgapi32-dev)
  string(REPLACE ":" ";" _pair ${_component_package})
  list(GET _pair 0 _component)
  list(GET _pair 1 _package)
  install(FILES ${_quarix_staged}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})
  if(QUARIX_GZIP)
    install(FILES ${_quarix_staged}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})
  endif()
endforeach()
