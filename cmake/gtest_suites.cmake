# Unit test programs as one CTest test per GoogleTest suite ("Suite.*"),
# found when ctest runs, as gtest_discover_tests's PRE_TEST mode does.  A
# process per test spent most of a short test's time starting the program
# (a tenth of a second under the sanitizers, more under the emulator), for
# over a thousand tests; a suite's tests share a process, as they do when
# the program is run by hand.
#
#   dvr_discover_suites(<target> TIMEOUT <s> LABELS <label> SKIP_REGULAR_EXPRESSION <regex>)
set(DVR_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suites_list.cmake)

function(dvr_discover_suites target)
  cmake_parse_arguments(A "" "TIMEOUT;LABELS;SKIP_REGULAR_EXPRESSION" "" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${base}_tests.cmake]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(DVR_SUITES_EXE [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(DVR_SUITES_EMULATOR [==[${emulator}]==])\n"
    "    set(DVR_SUITES_TIMEOUT [==[${A_TIMEOUT}]==])\n"
    "    set(DVR_SUITES_LABELS [==[${A_LABELS}]==])\n"
    "    set(DVR_SUITES_SKIP [==[${A_SKIP_REGULAR_EXPRESSION}]==])\n"
    "    set(DVR_SUITES_OUT [==[${base}_tests.cmake]==])\n"
    "    include([==[${DVR_SUITES_SCRIPT}]==])\n"
    "  endif()\n"
    "  include([==[${base}_tests.cmake]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
