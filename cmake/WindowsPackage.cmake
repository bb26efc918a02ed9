# WindowsPackage.cmake: the ZIP of the Windows build (`cpack` in build/windows): the programs
# and msgapi32.dll in bin/, the import library in lib/, the header in include/quarix/, and in
# share/doc/quarix/ the README, the examples and the manual pages as plain text (CR LF), for
# a system without man.  Included by Packaging.cmake before CPack.
set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_FILE_NAME "quarix-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

find_program(QUARIX_GROFF groff)
if(QUARIX_GROFF)
  set(_quarix_manual_text "")
  foreach(_page quarix.1 quarix-msg.1 msgapi.3)
    set(_text ${CMAKE_BINARY_DIR}/manual/${_page}.txt)
    add_custom_command(
      OUTPUT ${_text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual
      COMMAND sh -c "'${QUARIX_GROFF}' -man -Tascii -P-cbou '${PROJECT_SOURCE_DIR}/man/${_page}' | sed 's/$/\\r/' > '${_text}'"
      DEPENDS ${PROJECT_SOURCE_DIR}/man/${_page}
      VERBATIM)
    list(APPEND _quarix_manual_text ${_text})
  endforeach()
  add_custom_target(quarix_manual_text ALL DEPENDS ${_quarix_manual_text})
  install(FILES ${_quarix_manual_text} DESTINATION ${CMAKE_INSTALL_DOCDIR}/manual)
else()
  message(WARNING "groff not found: the Windows package will hold the manual pages as roff only")
endif()

if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
endif()
