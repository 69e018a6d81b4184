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

# vellicor_module_library(<name> <source> [NOT_IN_FUZZING] PUBLIC|PRIVATE <modules...>)
# The shared library <name> that holds the static modules whole (nothing inside it references
# most of them, yet it must export them all); its plain link afterwards carries their own
# dependencies. The modules' code then exists once in a process: every program and shared
# library that links one of these modules takes it from <name> (see
# _vellicor_link_module_libraries below), so the test programs are small, and a global of a
# module is never defined both in a program and in a library it loads, or in two libraries.
# NOT_IN_FUZZING: in the fuzzing build (scripts/fuzz builds one fuzz target) the programs link
# the modules they use rather than the library, which would compile every module.
function(vellicor_module_library NAME SOURCE)
  cmake_parse_arguments(L "NOT_IN_FUZZING" "" "PUBLIC;PRIVATE" ${ARGN})
  set(L_MODULES ${L_PUBLIC} ${L_PRIVATE})
  add_library(${NAME} SHARED ${SOURCE})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${NAME} PRIVATE ${VELLICOR_WARNINGS})
  set(whole_archives "")
  foreach(m ${L_MODULES})
    get_target_property(type ${m} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND whole_archives "$<TARGET_FILE:${m}>")
      set_property(GLOBAL PROPERTY VELLICOR_MODULE_LIBRARY_OF_${m} ${NAME})
    endif()
  endforeach()
  if(whole_archives)
    target_link_options(${NAME} PRIVATE "LINKER:--whole-archive" ${whole_archives} "LINKER:--no-whole-archive")
  endif()
  # PUBLIC: the modules' headers and what they link reach every user of the library.
  target_link_libraries(${NAME} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  if(VELLICOR_FUZZ AND L_NOT_IN_FUZZING)
    return()
  endif()
  # Later libraries first: they link the earlier ones.
  get_property(libraries GLOBAL PROPERTY VELLICOR_MODULE_LIBRARIES)
  set_property(GLOBAL PROPERTY VELLICOR_MODULE_LIBRARIES ${NAME} ${libraries})
endfunction()

# Every program and shared library that links a module of a module library (directly or
# through what it links) names that library on its link line before its own objects, the later
# libraries before the earlier ones: the linker then finds every symbol of the modules there
# and takes nothing from their archives, which stay on the line for what the modules link
# themselves. (Among the link libraries alone, CMake puts a module's archive that a target
# names itself ahead of the library wherever another archive there depends on the library.)
# The target links the library as usual too, for its headers, the build order and run path.
# A target with the property VELLICOR_OWN_MODULE_COPY keeps its own copy of the modules it
# links: the tools that run during the build (before the libraries exist) and a library that
# hides the copy inside itself (-Wl,--exclude-libs). Applied at the end of the configuration.
function(_vellicor_link_module_libraries_all)
  get_property(libraries GLOBAL PROPERTY VELLICOR_MODULE_LIBRARIES)
  if(NOT libraries)
    return()
  endif()
  vellicor_all_targets(targets)
  set(users "")
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    if(NOT kind MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(own_copy ${target} VELLICOR_OWN_MODULE_COPY)
    if(own_copy)
      continue()
    endif()
    # What the target links, through every static library and interface it links.
    set(seen "")
    get_target_property(queue ${target} LINK_LIBRARIES)
    if(NOT queue)
      continue()
    endif()
    set(needed "")
    while(queue)
      list(POP_FRONT queue current)
      if(current MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
        set(current ${CMAKE_MATCH_1})
      endif()
      if(current IN_LIST seen OR NOT TARGET ${current})
        continue()
      endif()
      list(APPEND seen ${current})
      if(current IN_LIST libraries)
        list(APPEND needed ${current})
        continue()
      endif()
      get_property(library GLOBAL PROPERTY VELLICOR_MODULE_LIBRARY_OF_${current})
      if(library IN_LIST libraries)
        list(APPEND needed ${library})
      endif()
      get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND queue ${interface})
      endif()
    endwhile()
    set(first "")
    foreach(library ${libraries})
      if(library IN_LIST needed AND NOT library STREQUAL target)
        list(APPEND first ${library})
      endif()
    endforeach()
    if(first)
      get_target_property(links ${target} LINK_LIBRARIES)
      set_property(TARGET ${target} PROPERTY LINK_LIBRARIES ${first} ${links})
      foreach(library ${first})
        target_link_options(${target} PRIVATE $<TARGET_FILE:${library}>)
      endforeach()
      string(APPEND users "$<TARGET_FILE:${target}>\n")
    endif()
  endforeach()
  # No program or library of the build holds a copy of the modules after all.
  if(VELLICOR_BUILD_TESTS)
    set(users_file ${PROJECT_BINARY_DIR}/module_library_users.txt)
    file(GENERATE OUTPUT ${users_file} CONTENT "${users}")
    set(library_files "")
    foreach(library ${libraries})
      list(APPEND library_files $<TARGET_FILE:${library}>)
    endforeach()
    add_test(NAME module_copies COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_module_copies.py
             --libraries ${library_files} --users ${users_file})
    add_test(NAME module_copies_self_test
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_module_copies.py --self-test)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vellicor_link_module_libraries_all)

# A module of the application logic (folders below app/): a vellicor_module whose
# library is gathered into the shared library `app`. Names are app_<folder path>.
function(app_module NAME)
  vellicor_module(${NAME} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY APP_MODULES ${NAME})
endfunction()
