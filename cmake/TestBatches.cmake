# GoogleTest executables registered with CTest in batches: each CTest test runs up to
# VELLICOR_TEST_BATCH tests of one executable in one process, so the suite does not pay a
# process start (the toolkit, Qt and the bundled fonts) for every test. The tests are listed
# when CTest starts, as gtest_discover_tests(... DISCOVERY_MODE PRE_TEST) does, and a batch's
# name tells its executable, its place and every suite it runs, e.g.
# "app_ui_widgets_test[3/9] KitButtonTest,KestruneMenuTest", so `ctest -R <suite>` still
# finds a suite's tests. One test alone:
#   <build>/app/ui/widgets/app_ui_widgets_test --gtest_filter=KitButtonTest.PaintsItsLabel
# Off by default for now (every test in a process of its own, as before):
# -DVELLICOR_TEST_BATCHES=ON runs them in batches.
option(VELLICOR_TEST_BATCHES "Run the GoogleTest tests of an executable in batches, one process each" OFF)
set(VELLICOR_TEST_BATCH 40 CACHE STRING "The most tests a CTest batch runs")
set(VELLICOR_TEST_BATCHES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestBatchesAdd.cmake)

# vellicor_add_gtests(<target> [TEST_FILTER <gtest filter>] [BATCH <n>] [TIMEOUT <s>]
#                     [PROPERTIES <name> <value>...])
# TIMEOUT is a test's time limit (default 120 s); a batch gets the time of its tests.
function(vellicor_add_gtests TARGET)
  cmake_parse_arguments(T "" "TEST_FILTER;BATCH;TIMEOUT" "PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_BATCH)
    set(T_BATCH ${VELLICOR_TEST_BATCH})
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
