# GoogleTest executables registered with CTest: every test is a CTest test of its own name
# ("Suite.Name", "Prefix/Suite.Name/3"), which CTest lists, times, reports and reruns by that
# name, while the tests run in batches of up to VELLICOR_TEST_BATCH tests of one executable in
# one process, so the suite does not pay a process start (the toolkit, Qt and the bundled
# fonts) for every test. A batch is a CTest test of its own, "<executable>[3/9] batch", that
# every test of it requires as its fixture: it runs the tests and keeps each one's output and
# outcome (vellicor_test_batch, toolkit/testing/test_batch_main.cpp); each test's entry then
# prints what the test printed and ends as the test ended. A test its batch did not finish (a
# crash, a hang, an exit) runs alone from its own entry. `ctest -R Suite.Name` runs the
# test's batch before it. The tests are listed when CTest starts, as
# gtest_discover_tests(... DISCOVERY_MODE PRE_TEST) does. One test alone:
#   <build>/app/ui/widgets/app_ui_widgets_test --gtest_filter=KitButtonTest.PaintsItsLabel
# -DVELLICOR_TEST_BATCHES=OFF starts a process for every test instead.
option(VELLICOR_TEST_BATCHES "Run the GoogleTest tests of an executable in batches, one process each" ON)
set(VELLICOR_TEST_BATCH 40 CACHE STRING "The most tests a CTest batch runs")
set(VELLICOR_TEST_BATCHES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestBatchesAdd.cmake)

# vellicor_add_gtests(<target> [TEST_FILTER <gtest filter>] [BATCH <n>] [TIMEOUT <s>]
#                     [PROPERTIES <name> <value>...])
# TIMEOUT is a test's time limit (default 120 s): in a batch, the process of a test that runs
# longer is ended, and the test runs again alone under the same limit.
#
# A test executable that starts the graphics driver (an engine, or a program it runs that
# makes one) says so with the target property VELLICOR_STARTS_GRAPHICS; it may be set after
# this call. In the sanitizer build such tests run without leak detection (the driver and
# the X libraries keep what they allocate until the process ends); every other test has it
# (scripts/build_folder). A test of such an executable registered by other means takes
# VELLICOR_GRAPHICS_TEST_PROPERTIES among its properties (gtest_discover_tests), or is named
# to vellicor_graphics_tests(<test>...) after add_test.
set(VELLICOR_GRAPHICS_TEST_PROPERTIES "")
if(VELLICOR_SANITIZE)
  set(VELLICOR_GRAPHICS_TEST_PROPERTIES ENVIRONMENT LSAN_OPTIONS=detect_leaks=0)
endif()
function(vellicor_graphics_tests)
  if(VELLICOR_SANITIZE)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT LSAN_OPTIONS=detect_leaks=0)
  endif()
endfunction()

function(vellicor_add_gtests TARGET)
  cmake_parse_arguments(T "" "TEST_FILTER;BATCH;TIMEOUT" "PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_BATCH)
    set(T_BATCH ${VELLICOR_TEST_BATCH})
  endif()
  if(VELLICOR_SANITIZE)
    list(APPEND T_PROPERTIES ENVIRONMENT
         "$<IF:$<BOOL:$<TARGET_PROPERTY:${TARGET},VELLICOR_STARTS_GRAPHICS>>,LSAN_OPTIONS=detect_leaks=0,VELLICOR_LEAKS_LOOKED_FOR=1>")
  endif()
  if(NOT VELLICOR_TEST_BATCHES)
    set(filter "")
    if(T_TEST_FILTER)
      set(filter TEST_FILTER "${T_TEST_FILTER}")
    endif()
    gtest_discover_tests(${TARGET} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${filter}
      PROPERTIES TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
    return()
  endif()
  # The runner is built with every test executable, so a test built alone runs too.
  add_dependencies(${TARGET} vellicor_test_batch)
  get_property(counter TARGET ${TARGET} PROPERTY VELLICOR_TEST_BATCH_COUNTER)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set_property(TARGET ${TARGET} PROPERTY VELLICOR_TEST_BATCH_COUNTER ${counter})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}[${counter}]")
  set(tests_file "${base}_batches.cmake")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${TARGET}>\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${TARGET}>\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(VELLICOR_TARGET [==[${TARGET}]==])\n"
    "    set(VELLICOR_EXECUTABLE [==[$<TARGET_FILE:${TARGET}>]==])\n"
    "    set(VELLICOR_FILTER [==[${T_TEST_FILTER}]==])\n"
    "    set(VELLICOR_BATCH [==[${T_BATCH}]==])\n"
    "    set(VELLICOR_TIMEOUT [==[${T_TIMEOUT}]==])\n"
    "    set(VELLICOR_PROPERTIES [==[${T_PROPERTIES}]==])\n"
    "    set(VELLICOR_GROUP ${counter})\n"
    "    set(VELLICOR_BATCH_RUNNER [==[$<TARGET_FILE:vellicor_test_batch>]==])\n"
    "    set(VELLICOR_RESULTS_DIR [==[${CMAKE_CURRENT_BINARY_DIR}/test_results/${TARGET}_${counter}]==])\n"
    "    set(VELLICOR_TESTS_FILE [==[${tests_file}]==])\n"
    "    include([==[${VELLICOR_TEST_BATCHES_SCRIPT}]==])\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${TARGET}_NOT_BUILT ${TARGET}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
