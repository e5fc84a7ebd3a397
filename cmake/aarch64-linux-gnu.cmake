# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); programs and tests run under qemu-user
# (qemu-user), which takes its libraries from the cross compiler's root:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(nb_cross aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${nb_cross}-gcc)
set(CMAKE_CXX_COMPILER ${nb_cross}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${nb_cross})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(nb_qemu NAMES qemu-aarch64 qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(nb_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${nb_qemu} -L /usr/${nb_cross})
endif()
