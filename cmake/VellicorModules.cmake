# One module per source folder: a static library of the folder's *.cpp files, a
# GoogleTest executable of its *_test.cpp files, and benchmarks from bench/.
# Globbing keeps folders independent: adding a file never touches another folder.

include(${CMAKE_CURRENT_LIST_DIR}/TestBatches.cmake)

set(VELLICOR_WARNINGS -Wall -Wextra)

# vellicor_test_paths(<target> <MACRO> <path> [<MACRO> <path> ...])
# Gives a test executable (or a tool or benchmark run from the build folder) paths of the source or build tree (generator expressions such
# as $<TARGET_FILE:lib> allowed) as macros that expand to `const char*`. The objects name
# them relative to the executable, so they are the same in every checkout and the
# compiler cache serves a fresh clone in another folder.
function(vellicor_test_paths TARGET)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args macro path)
    target_compile_definitions(${TARGET} PRIVATE
      "${macro}=::toolkit::testing::besideTestBinary(\"$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${TARGET}>>\")")
  endwhile()
  get_target_property(done ${TARGET} VELLICOR_TEST_PATHS)
  if(NOT done)
    set_target_properties(${TARGET} PROPERTIES VELLICOR_TEST_PATHS ON)
    # Found through the include path of the toolkit; the text names no folder. The C++
    # sources only: a C file of the target reads no path.
    target_compile_options(${TARGET} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include toolkit/testing/test_paths.h>")
    # Only what turns the paths back (no Qt, no GoogleTest): tools and the engine's tests
    # take them too.
    target_link_libraries(${TARGET} PRIVATE toolkit_testing_paths)
  endif()
endfunction()

# vellicor_module(<name> [DEPS libs...] [TEST_DEPS libs...] [FUZZ_DEPS libs...] [NO_TESTS])
function(vellicor_module NAME)
  cmake_parse_arguments(M "NO_TESTS;HEADER_ONLY" "" "DEPS;TEST_DEPS;BENCH_DEPS;FUZZ_DEPS" ${ARGN})
  file(GLOB SOURCES CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER SOURCES EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER SOURCES EXCLUDE REGEX "_test\\.h$")
  set(CPP_SOURCES ${SOURCES})
  list(FILTER CPP_SOURCES INCLUDE REGEX "\\.cpp$")
  if(CPP_SOURCES)
    add_library(${NAME} STATIC ${SOURCES})
    target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${NAME} PRIVATE ${VELLICOR_WARNINGS})
    set_target_properties(${NAME} PROPERTIES AUTOMOC ON LINKER_LANGUAGE CXX)
    target_link_libraries(${NAME} PUBLIC ${M_DEPS})
  else()
    # A folder of headers only (or one not written yet).
    add_library(${NAME} INTERFACE ${SOURCES})
    target_include_directories(${NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} INTERFACE ${M_DEPS})
  endif()

  file(GLOB TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(VELLICOR_BUILD_TESTS AND TESTS AND NOT M_NO_TESTS)
    add_executable(${NAME}_test ${TESTS})
    target_compile_options(${NAME}_test PRIVATE ${VELLICOR_WARNINGS})
    set_target_properties(${NAME}_test PROPERTIES AUTOMOC ON)
    target_link_libraries(${NAME}_test PRIVATE ${NAME} ${M_TEST_DEPS} toolkit_testing)
    vellicor_test_paths(${NAME}_test VELLICOR_TESTDATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/testdata)
    vellicor_add_gtests(${NAME}_test)
  endif()

  # The fuzz targets of fuzz/ (cmake/FuzzTargets.cmake), linked with the module and FUZZ_DEPS.
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    vellicor_fuzz_folder(${NAME} DEPS ${M_FUZZ_DEPS})
  endif()

  if(VELLICOR_BUILD_BENCH AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench)
    file(GLOB BENCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    foreach(b ${BENCHES})
      get_filename_component(bname ${b} NAME_WE)
      add_executable(${NAME}_${bname} ${b})
      target_link_libraries(${NAME}_${bname} PRIVATE ${NAME} ${M_BENCH_DEPS} benchmark::benchmark)
      set_target_properties(${NAME}_${bname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
    endforeach()
  endif()
endfunction()

# A module of the application logic (folders below app/): a vellicor_module whose
# library is gathered into the shared library `app`. Names are app_<folder path>.
function(app_module NAME)
  vellicor_module(${NAME} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY APP_MODULES ${NAME})
endfunction()
