# Cross build for the recorder board: 32-bit ARM, Linux, soft-float EABI,
# with Debian's arm-linux-gnueabi compiler and C library (packages
# g++-arm-linux-gnueabi and qemu-user, see scripts/install-deps.sh).
#
#   cmake -S . -B build/arm -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabi.cmake
#
# Target choice: -march=armv5te -mfloat-abi=soft.  The board is an ARM of the
# Linux 2.4 era with no floating-point unit.  ARMv5TE is the oldest
# architecture Debian's armel C library and libstdc++ are built for, so it is
# the closest match the packaged run-time allows (going lower would still link
# ARMv5TE code from the libraries).  Soft-float keeps float arithmetic in
# library calls, as on the board.  The tests run under qemu-arm emulating an
# ARM926 (an ARMv5TE core), so an instruction the board lacks traps there.
#
# What the board build fixes, and the tests rely on: unsigned `char`, 32-bit
# `long`, pointers and `time_t`, 64-bit `off_t` (_FILE_OFFSET_BITS=64, set by
# the top-level CMakeLists.txt), 8-byte alignment of 64-bit integers and
# doubles (EABI).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(DVR_ARM_TRIPLE arm-linux-gnueabi)
set(DVR_ARM_SYSROOT /usr/${DVR_ARM_TRIPLE} CACHE PATH "Target C library root")

set(CMAKE_C_COMPILER ${DVR_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DVR_ARM_TRIPLE}-g++)

# -Wno-psabi: GCC notes that passing some structures changed in GCC 7.1;
# everything here is built by one compiler, so the notes are noise.
# _TIME_BITS=32: the board's time_t is 32 bits; a compiler that defaults to
# 64-bit time_t on 32-bit targets would otherwise hide the 2038 limits.
set(DVR_ARM_FLAGS "-march=armv5te -marm -mfloat-abi=soft -Wno-psabi -U_TIME_BITS -D_TIME_BITS=32")
set(CMAKE_C_FLAGS_INIT "${DVR_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${DVR_ARM_FLAGS}")

# Libraries and headers come from the target root only; programs (tools the
# build runs) from the host.
# Berkeley DB for the board (dvrcore_bdb) is unpacked from Debian's armel
# packages into its own root by scripts/install-deps.sh.
set(DVR_ARM_EXTRA_ROOT /opt/dvr-armel CACHE PATH "Root of the board's Berkeley DB")
set(CMAKE_FIND_ROOT_PATH ${DVR_ARM_SYSROOT} ${DVR_ARM_EXTRA_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest (and GoogleTest's test discovery) start every test program through
# user-mode qemu with the target's C library.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926 -L ${DVR_ARM_SYSROOT})
