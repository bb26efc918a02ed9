# Install.cmake: where the programs, the shared message-base library, its header, the manual
# pages and the sample configurations go under CMAKE_INSTALL_PREFIX (and DESTDIR).
include(GNUInstallDirs)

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
    install(TARGETS ${_quarix_exe} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# libmsgapi32.so.1.0.0 with its soname link libmsgapi32.so.1 and the development link
# libmsgapi32.so, so that third-party programs can link against it with -lmsgapi32.
if(TARGET msgapi32)
  install(TARGETS msgapi32 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The interface for third-party programs: #include <quarix/msgapi.h>.
install(FILES ${PROJECT_SOURCE_DIR}/msgapi/include/quarix/msgapi.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarix)

install(FILES ${PROJECT_SOURCE_DIR}/man/quarix.1
              ${PROJECT_SOURCE_DIR}/man/quarx32p.1
              ${PROJECT_SOURCE_DIR}/man/quarix-msg.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/man/msgapi.3
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
