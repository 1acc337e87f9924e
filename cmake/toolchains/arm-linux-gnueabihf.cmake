# Cross-building for 32-bit ARM with hardware floating point (Debian's armhf) with Debian's cross compiler
# g++-arm-linux-gnueabihf and the target's development packages (libgtest-dev:armhf libpng-dev:armhf
# zlib1g-dev:armhf ...). Test binaries, and the programs the build and the tests start, run
# under qemu-user (qemu-arm).
#
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)  # the multiarch folders: /usr/lib/arm-linux-gnueabihf

# Libraries, headers and packages of the target only (the cross toolchain's folder and the
# multiarch ones under /); programs (the build's own tools) of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs every test binary through it, and the tests the programs they start. -L /: the
# target's own dynamic loader and C library, from the multiarch folders its :armhf packages fill,
# never the cross toolchain's older loader in /usr/arm-linux-gnueabihf (that loader with the newer
# multiarch libc crashes or hangs in fork and in starting threads).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)
