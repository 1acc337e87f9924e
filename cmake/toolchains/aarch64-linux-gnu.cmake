# Cross-building for 64-bit ARM (aarch64, Debian's arm64) with Debian's cross compiler
# g++-aarch64-linux-gnu and the target's development packages (libgtest-dev:arm64 libpng-dev:arm64
# zlib1g-dev:arm64 ...). Test binaries, and the programs the build and the tests start, run
# under qemu-user (qemu-aarch64).
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)  # the multiarch folders: /usr/lib/aarch64-linux-gnu

# Libraries, headers and packages of the target only (the cross toolchain's folder and the
# multiarch ones under /); programs (the build's own tools) of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs every test binary through it, and the tests the programs they start. -L /: the
# target's own dynamic loader and C library, from the multiarch folders its :arm64 packages fill,
# never the cross toolchain's older loader in /usr/aarch64-linux-gnu (that loader with the newer
# multiarch libc crashes or hangs in fork and in starting threads).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
