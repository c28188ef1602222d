# Included by ctest (cmake/gtest_suites.cmake): lists the suites of
# DVR_SUITES_EXE and writes a test per suite to DVR_SUITES_OUT.
execute_process(COMMAND ${DVR_SUITES_EMULATOR} "${DVR_SUITES_EXE}" --gtest_list_tests
                TIMEOUT 60 OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${DVR_SUITES_EXE} failed (${rc}):\n${out}${err}")
endif()
# Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  #
# TypeParam = ..."), test lines are indented.  Characters that CMake lists
# treat specially cannot be in a suite's name; they are taken out of the
# test lines before splitting.
string(REGEX REPLACE "[][;\\\\]" "_" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(script "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[A-Za-z_][A-Za-z0-9_/]*\\.( |$)")
    string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
    if(suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    set(cmd "")
    foreach(arg ${DVR_SUITES_EMULATOR} "${DVR_SUITES_EXE}" "--gtest_filter=${suite}.*")
      string(APPEND cmd " [==[${arg}]==]")
    endforeach()
    string(APPEND script "add_test([==[${suite}.*]==]${cmd})\n"
      "set_tests_properties([==[${suite}.*]==] PROPERTIES TIMEOUT ${DVR_SUITES_TIMEOUT}"
      " LABELS [==[${DVR_SUITES_LABELS}]==]")
    # An empty expression would match every output.
    if(NOT DVR_SUITES_SKIP STREQUAL "")
      string(APPEND script "\n  SKIP_REGULAR_EXPRESSION [==[${DVR_SUITES_SKIP}]==]")
    endif()
    string(APPEND script ")\n")
  endif()
endforeach()
file(WRITE "${DVR_SUITES_OUT}" "${script}")
