# Run by cmake -P after a GoogleTest binary is linked (qv_add_test, tests/CMakeLists.txt):
# registers the binary's cases with CTest as a few tests, name_1of<n> ... name_<n>of<n>, each
# running one of GoogleTest's shards of them (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) in one
# process, so that every case runs exactly once and each process's start and Qt set-up are
# paid a few times, not once per case. n is the number of cases to run divided by
# SHARD_CASES, rounded up. Each shard writes GoogleTest's XML report to REPORT_DIR, where
# tests/support/shard_cases.sh compares the cases the shards ran with the binary's list.
#
#   -D TEST_TARGET=name -D TEST_EXECUTABLE=path -D TEST_WORKING_DIR=dir -D CTEST_FILE=file
#   -D REPORT_DIR=dir -D SHARD_CASES=n -D LABEL=label -D SLOT=resource-group
#   [-D CASE_COST=seconds] [-D TEST_ENVIRONMENT=VAR=value;...] [-D TEST_TIMEOUT=seconds]
foreach(required TEST_TARGET TEST_EXECUTABLE TEST_WORKING_DIR CTEST_FILE REPORT_DIR SHARD_CASES LABEL SLOT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "gtest_shards.cmake needs -D ${required}=...")
  endif()
endforeach()

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                TIMEOUT 60
                RESULT_VARIABLE result
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# The cases a run without a filter runs: GoogleTest leaves out those whose suite or own name
# begins with DISABLED_ (cases a known fault fails until it is mended).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(cases 0)
set(suite_disabled FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "(^|/)DISABLED_")
      set(suite_disabled TRUE)
    else()
      set(suite_disabled FALSE)
    endif()
  elseif(line MATCHES "^  ([^ ]+)")
    if(NOT suite_disabled AND NOT CMAKE_MATCH_1 MATCHES "(^|/)DISABLED_")
      math(EXPR cases "${cases} + 1")
    endif()
  endif()
endforeach()

math(EXPR shards "(${cases} + ${SHARD_CASES} - 1) / ${SHARD_CASES}")
if(shards LESS 1)
  set(shards 1)
endif()
# About as many cases in each shard; CTest starts the costlier first on a fresh clone, before
# it has timed them.
math(EXPR per_shard "(${cases} + ${shards} - 1) / ${shards}")
if(NOT CASE_COST)
  set(CASE_COST 1)
endif()
math(EXPR cost "${per_shard} * ${CASE_COST}")

set(content "# Written by tests/support/gtest_shards.cmake from ${TEST_EXECUTABLE} (${cases} cases).\n")
math(EXPR last "${shards} - 1")
foreach(index RANGE ${last})
  math(EXPR part "${index} + 1")
  set(name "${TEST_TARGET}_${part}of${shards}")
  set(environment "QT_QPA_PLATFORM=offscreen")
  if(TEST_ENVIRONMENT)
    string(APPEND environment ";${TEST_ENVIRONMENT}")
  endif()
  string(APPEND environment ";GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  string(APPEND environment ";GTEST_OUTPUT=xml:${REPORT_DIR}/${TEST_TARGET}.${part}of${shards}.xml")
  string(APPEND content
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==]"
    " WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] ENVIRONMENT [==[${environment}]==]"
    " SKIP_RETURN_CODE 77 RESOURCE_GROUPS [==[${SLOT}]==] COST ${cost}")
  if(TEST_TIMEOUT)
    string(APPEND content " TIMEOUT ${TEST_TIMEOUT}")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
# What shard_cases.sh checks: the binary and how many shards its cases were split into.
file(MAKE_DIRECTORY "${REPORT_DIR}")
file(WRITE "${REPORT_DIR}/${TEST_TARGET}.shards" "${TEST_EXECUTABLE}\n${shards}\n")
