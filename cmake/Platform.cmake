# Platform.cmake: what differs between the POSIX and the Windows build of the tree.
#
# Each subsystem keeps its operating-system calls in one file per platform, named
# <name>_posix.cpp and <name>_win32.cpp; quarix_platform_sources drops the other platform's
# files from a source list.
function(quarix_platform_sources list_var)
  if(WIN32)
    list(FILTER ${list_var} EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER ${list_var} EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${list_var} ${${list_var}} PARENT_SCOPE)
endfunction()

if(WIN32)
  # Programs, tests and msgapi32.dll in one folder: a program finds the DLL beside itself.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # Windows XP's API level is too old for GetTickCount64 and FindFirstFileExW's basic info.
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)
  # The test programs are listed when ctest starts, not while the build runs: wine started by
  # the dozens beside a parallel compile now and then stalls past the listing's time limit.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
