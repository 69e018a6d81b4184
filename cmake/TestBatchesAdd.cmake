# Run by CTest (see TestBatches.cmake): lists the tests of VELLICOR_EXECUTABLE and writes
# VELLICOR_TESTS_FILE with one CTest test per batch of at most VELLICOR_BATCH consecutive
# tests, which runs exactly its tests by name in one process, and one CTest test per test,
# which reports the test's outcome from its batch (the batch is its fixture).
set(list_args --gtest_list_tests)
if(VELLICOR_FILTER)
  list(APPEND list_args "--gtest_filter=${VELLICOR_FILTER}")
endif()
execute_process(COMMAND "${VELLICOR_EXECUTABLE}" ${list_args}
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  string(REPLACE "\n" "\n    " listing "${listing}${listing_errors}")
  message(FATAL_ERROR "Error listing the tests of ${VELLICOR_EXECUTABLE} (${listed}):\n    ${listing}")
endif()

# Suite lines start in column 0 ("Suite." or "Prefix/Suite.  # TypeParam = ..."); test
# lines are indented ("  Name" or "  Name/3  # GetParam() = ...").
set(tests "")
set(suites "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND suite)
    list(APPEND tests "${suite}.${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
  endif()
endforeach()

set(script "")
list(LENGTH tests count)
if(count GREATER 0)
  math(EXPR batches "(${count} + ${VELLICOR_BATCH} - 1) / ${VELLICOR_BATCH}")
  math(EXPR per_batch "(${count} + ${batches} - 1) / ${batches}")
  math(EXPR last "${count} - 1")
  set(batch 0)
  foreach(first RANGE 0 ${last} ${per_batch})
    math(EXPR batch "${batch} + 1")
    math(EXPR end "${first} + ${per_batch} - 1")
    if(end GREATER last)
      set(end ${last})
    endif()
    set(names "")
    set(batch_suites "")
    foreach(i RANGE ${first} ${end})
      list(GET tests ${i} test)
      list(GET suites ${i} test_suite)
      list(APPEND names "${test}")
      string(REGEX REPLACE "^.*/" "" test_suite "${test_suite}")
      list(FIND batch_suites "${test_suite}" found)
      if(found EQUAL -1)
        list(APPEND batch_suites "${test_suite}")
      endif()
    endforeach()
    list(LENGTH names size)
    string(REPLACE ";" "," shown "${batch_suites}")
    # A target registered in several groups (by filters) numbers the later ones.
    if(VELLICOR_GROUP GREATER 1)
      set(name "${VELLICOR_TARGET}#${VELLICOR_GROUP}[${batch}/${batches}] batch")
    else()
      set(name "${VELLICOR_TARGET}[${batch}/${batches}] batch")
    endif()
    set(fixture "${VELLICOR_TESTS_FILE}[${batch}]")
    set(folder "${VELLICOR_RESULTS_DIR}_${batch}")
    # A batch may meet a hang in each of its tests' limits before it ends.
    math(EXPR timeout "2 * ${VELLICOR_TIMEOUT} + 10 * ${size}")
    set(properties "")
    foreach(property IN LISTS VELLICOR_PROPERTIES)
      string(APPEND properties " [==[${property}]==]")
    endforeach()
    string(APPEND script
      "# ${shown}\n"
      "add_test([==[${name}]==] [==[${VELLICOR_BATCH_RUNNER}]==] run [==[${folder}]==] ${VELLICOR_TIMEOUT}"
      " [==[${VELLICOR_EXECUTABLE}]==]")
    foreach(test IN LISTS names)
      string(APPEND script " [==[${test}]==]")
    endforeach()
    string(APPEND script ")\n"
      "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} COST ${size}"
      " FIXTURES_SETUP [==[${fixture}]==]${properties})\n")
    foreach(test IN LISTS names)
      string(APPEND script
        "add_test([==[${test}]==] [==[${VELLICOR_BATCH_RUNNER}]==] report [==[${folder}]==]"
        " [==[${VELLICOR_EXECUTABLE}]==] [==[${test}]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${VELLICOR_TIMEOUT}"
        " FIXTURES_REQUIRED [==[${fixture}]==] SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]${properties})\n")
    endforeach()
  endforeach()
endif()
# Written whole, then put in place: a CTest started beside this one reads the old file or the
# new one, never half of one.
string(RANDOM LENGTH 12 suffix)
file(WRITE "${VELLICOR_TESTS_FILE}.${suffix}" "${script}")
file(RENAME "${VELLICOR_TESTS_FILE}.${suffix}" "${VELLICOR_TESTS_FILE}")
