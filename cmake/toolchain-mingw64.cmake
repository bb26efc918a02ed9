# toolchain-mingw64.cmake: cross-builds the Windows programs on Debian with mingw-w64 (the
# POSIX-threads flavour of g++) and runs what the build runs -- test discovery and the tests --
# under wine.
#
# The compiler's runtime (libgcc, libstdc++, winpthread) is linked statically, so that the only
# DLL a Windows installation needs beside the programs is our own msgapi32.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARIX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUARIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARIX_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QUARIX_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUARIX_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QUARIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes winpthread's static archive as well; the programs then import only system DLLs
# and msgapi32.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QUARIX_WINE wine)
if(QUARIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARIX_WINE})
endif()

# GoogleTest for the cross build: tools/setup.sh --with-windows builds Debian's sources into
# build/gtest-mingw once.
set(QUARIX_MINGW_GTEST "${CMAKE_CURRENT_LIST_DIR}/../build/gtest-mingw" CACHE PATH
    "Install prefix of GoogleTest built with this toolchain")
list(APPEND CMAKE_FIND_ROOT_PATH ${QUARIX_MINGW_GTEST})
