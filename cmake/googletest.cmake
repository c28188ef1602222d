# GoogleTest is built from Debian's source package (libgtest-dev ships it in
# /usr/src/googletest) so that every build type and target, sanitizers and
# cross builds included, uses a matching library.
set(DVR_GTEST_SRC "/usr/src/googletest" CACHE PATH "GoogleTest sources")
if(NOT EXISTS "${DVR_GTEST_SRC}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${DVR_GTEST_SRC} (install libgtest-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${DVR_GTEST_SRC}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/gtest_suites.cmake)
# GoogleTest's own warnings are not ours to mend.  In the address-sanitizer
# tree GoogleTest itself builds unchecked and unoptimised (in a quarter of the
# time it took checked); the tests' code and the code under test keep every
# check.
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -Wno-error)
  if(DVR_SANITIZE)
    target_compile_options(${t} PRIVATE -O0 -fno-sanitize=all)
  endif()
endforeach()
