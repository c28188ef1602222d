# Cross build for Windows on x86 with Debian's mingw-w64 compilers (packages
# g++-mingw-w64-i686 and g++-mingw-w64-x86-64, see scripts/install-deps.sh),
# for the PC programs that backup media carry (tools/codecinst/win).
#
#   cmake -S tools/codecinst/win -B build/win/i686 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-w64-mingw32.cmake [-DDVR_WIN_ARCH=x86_64]
#
# DVR_WIN_ARCH: i686 (32-bit x86, what the media carry) or x86_64 (the same
# sources as 64-bit programs, for a Wine that runs 64-bit programs only).
set(CMAKE_SYSTEM_NAME Windows)
set(DVR_WIN_ARCH i686 CACHE STRING "i686 or x86_64")
if(DVR_WIN_ARCH STREQUAL "i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

set(DVR_WIN_TRIPLE ${DVR_WIN_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${DVR_WIN_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DVR_WIN_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${DVR_WIN_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DVR_WIN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
