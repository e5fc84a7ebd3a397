# Cross build of navblend.exe for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(nb_mingw x86_64-w64-mingw32)
# The posix flavour: its libstdc++ has the threads model the C++20 library
# headers expect.
set(CMAKE_C_COMPILER ${nb_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${nb_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${nb_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${nb_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the threads library linked in: navblend.exe
# runs on a bare Windows without any DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and tools built for Windows run under wine on this machine.
find_program(nb_wine NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(nb_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${nb_wine})
endif()
