# End-to-end tests run inside the private test network of netns.sh (see README.md here).
#
#   include(${PROJECT_SOURCE_DIR}/tests/e2e/QvE2e.cmake)
#   qv_add_e2e_test(NAME name COMMAND <target-or-program> [args...] [NETNS_ARGS ...] [TIMEOUT s]
#                   [BUSY] [SHARDS n])
#   qv_add_e2e_gtest(NAME name SOURCES ... [LIBS ...] [NETNS_ARGS ...] [TIMEOUT s] [DATABASE]
#                    [FAR [FAR_FILTER gtest-filter] [FAR_TIMEOUT s] [FAR_SHARDS n]] [BUSY] [SHARDS n])
#   qv_add_db_gtest(NAME name SOURCES ... [LIBS ...] [TIMEOUT s])
#
# Each e2e function registers one CTest test (label e2e, skipped with exit code 77 where
# namespaces cannot be made) that runs the command whole inside the host namespace; with
# DATABASE the command runs under testdb.sh, with a private production database server on
# that namespace's loopback. With FAR, a gtest is registered a second time as name_far, its
# simulators playing far devices (late answers, lost acknowledgements, held refusals; see
# tests/sim/README.md) under the seed QV_FAR_CI_SEED; FAR_FILTER runs only those of its tests.
# QV_FAR_SEED in the environment of any e2e run overrides that seed and makes every e2e test
# run far (tests/e2e/far_sweep.sh runs the name_far tests under new seeds). qv_add_db_gtest registers one CTest test (label unit) that
# runs the whole binary under testdb.sh (one server for all its tests).
# An e2e test mostly waits, and scripts/test runs many of them side by side (one of its
# "waits", tests/CMakeLists.txt); BUSY marks one that keeps a processor busy itself (a flood
# of datagrams to read), or one that fails among many others on a busy machine, which takes
# one of its "cpus" instead, as all tests did before.
# SHARDS n (a gtest binary's command) splits a long test into n CTest tests that run side by
# side, each in namespaces of its own: name_1of<n> ... name_<n>of<n> (and name_1of<n>_far ...),
# each running one of GoogleTest's shards of the binary's tests (GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX), so that every case still runs exactly once. Each keeps the whole
# test's time limit. The far twin is split alike unless FAR_SHARDS says otherwise: its
# simulators draw their far behaviour from one stream of the seed over the run, so a part
# meets other late and lost answers than the whole run did, as under another seed.
include_guard(GLOBAL)

# Kept for callers that name the script; the functions find it beside this file themselves
# (a plain variable would reach only the directory that included this file first).
set(QV_E2E_NETNS ${CMAKE_CURRENT_LIST_DIR}/netns.sh CACHE INTERNAL "the e2e network harness")
# The seed of the far-device runs in CI: any seed does; one is fixed so that a failure there
# replays (QV_FAR_SEED=<seed> ctest -R <name>_far).
set(QV_FAR_CI_SEED 90417 CACHE STRING "seed of the name_far e2e tests")

function(qv_add_e2e_test)
  cmake_parse_arguments(E "DATABASE;BUSY" "NAME;TIMEOUT;FAR_SEED;SHARDS" "COMMAND;NETNS_ARGS" ${ARGN})
  if(NOT E_NAME OR NOT E_COMMAND)
    message(FATAL_ERROR "qv_add_e2e_test needs NAME and COMMAND")
  endif()
  list(POP_FRONT E_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 300)
  endif()
  set(database)
  if(E_DATABASE)
    set(database bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/testdb.sh run --)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen")
  if(E_FAR_SEED)
    list(APPEND environment "QV_FAR_CI_SEED=${E_FAR_SEED}")
  endif()
  set(slot waits:1)
  if(E_BUSY)
    set(slot cpus:1)
  endif()
  if(NOT E_SHARDS)
    set(E_SHARDS 1)
  endif()
  # A far test's shards keep "_far" at the end of their names (tests/e2e/far_sweep.sh picks
  # the far tests by it).
  set(base ${E_NAME})
  set(far_suffix)
  if(E_FAR_SEED)
    string(REGEX REPLACE "_far$" "" base ${E_NAME})
    set(far_suffix _far)
  endif()
  math(EXPR last "${E_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(name ${E_NAME})
    set(shard_environment ${environment})
    if(E_SHARDS GREATER 1)
      math(EXPR part "${shard} + 1")
      set(name ${base}_${part}of${E_SHARDS}${far_suffix})
      list(APPEND shard_environment "GTEST_TOTAL_SHARDS=${E_SHARDS}" "GTEST_SHARD_INDEX=${shard}")
    endif()
    add_test(NAME ${name}
             COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/netns.sh run --devsim $<TARGET_FILE:devsim> ${E_NETNS_ARGS}
                     -- ${database} ${program} ${E_COMMAND})
    # Its time limit shared among its shards stands for its cost until CTest has timed it:
    # the longest start first, so that the test command does not end waiting for one
    # started late.
    math(EXPR cost "${E_TIMEOUT} / ${E_SHARDS}")
    set_tests_properties(${name} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT ${E_TIMEOUT}
                         ENVIRONMENT "${shard_environment}" RESOURCE_GROUPS ${slot} COST ${cost})
  endforeach()
endfunction()

function(qv_add_e2e_gtest)
  cmake_parse_arguments(E "DATABASE;FAR;BUSY" "NAME;TIMEOUT;FAR_FILTER;FAR_TIMEOUT;FAR_SHARDS;SHARDS" "SOURCES;LIBS;NETNS_ARGS" ${ARGN})
  add_executable(${E_NAME} ${E_SOURCES})
  target_link_libraries(${E_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${E_LIBS})
  target_include_directories(${E_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
  set(timeout_args)
  if(E_TIMEOUT)
    set(timeout_args TIMEOUT ${E_TIMEOUT})
  endif()
  set(flag_args)
  if(E_DATABASE)
    set(flag_args DATABASE)
  endif()
  if(E_BUSY)
    list(APPEND flag_args BUSY)
  endif()
  set(shard_args)
  if(E_SHARDS)
    set(shard_args SHARDS ${E_SHARDS})
  endif()
  qv_add_e2e_test(NAME ${E_NAME} COMMAND ${E_NAME} --gtest_brief=1 NETNS_ARGS ${E_NETNS_ARGS}
                  ${timeout_args} ${flag_args} ${shard_args})
  if(E_FAR)
    set(filter_args)
    if(E_FAR_FILTER)
      set(filter_args "--gtest_filter=${E_FAR_FILTER}")
    endif()
    if(E_FAR_TIMEOUT)
      set(timeout_args TIMEOUT ${E_FAR_TIMEOUT})
    endif()
    if(E_FAR_SHARDS)
      set(shard_args SHARDS ${E_FAR_SHARDS})
    endif()
    qv_add_e2e_test(NAME ${E_NAME}_far COMMAND ${E_NAME} --gtest_brief=1 ${filter_args} NETNS_ARGS ${E_NETNS_ARGS}
                    ${timeout_args} ${flag_args} ${shard_args} FAR_SEED ${QV_FAR_CI_SEED})
  endif()
endfunction()

function(qv_add_db_gtest)
  cmake_parse_arguments(D "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${D_NAME} ${D_SOURCES})
  target_link_libraries(${D_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${D_LIBS})
  target_include_directories(${D_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
  if(NOT D_TIMEOUT)
    set(D_TIMEOUT 120)
  endif()
  add_test(NAME ${D_NAME}
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/testdb.sh run -- $<TARGET_FILE:${D_NAME}> --gtest_brief=1)
  set_tests_properties(${D_NAME} PROPERTIES LABELS unit TIMEOUT ${D_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       ${QV_BUSY_TEST})
endfunction()
