# The compiler cache, set up by the project itself so that every checkout hits it:
# a fresh clone in any folder (CI) reuses what another checkout of the same sources
# compiled. Paths under the source root are hashed relative to it, the working
# directory is left out of the hash, and debug information and __FILE__ name files
# relative to the source root, so objects do not depend on where the clone lives.
# The hash of each file a compile reads is kept by its inode and times: every object that
# loads a precompiled header (a few hundred MB) would otherwise hash all of it again, which
# cost a build from a warm cache four times its time.
# A launcher given on the command line (CMAKE_<LANG>_COMPILER_LAUNCHER) wins.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # A shell script rather than `cmake -E env`: it costs a fraction of a cache hit.
  set(VELLICOR_CCACHE_LAUNCHER ${CMAKE_BINARY_DIR}/ccache-launcher)
  file(CONFIGURE OUTPUT ${VELLICOR_CCACHE_LAUNCHER} @ONLY CONTENT [[#!/bin/sh
# Made by cmake/BuildSpeed.cmake.
CCACHE_BASEDIR='@PROJECT_SOURCE_DIR@'
CCACHE_NOHASHDIR=1
CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
CCACHE_INODECACHE=true
export CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_SLOPPINESS CCACHE_INODECACHE
exec '@CCACHE_PROGRAM@' "$@"
]])
  file(CHMOD ${VELLICOR_CCACHE_LAUNCHER}
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELLICOR_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELLICOR_CCACHE_LAUNCHER})
endif()
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)

# LLVM's linker where the compiler can use it: the test executables and the shared
# libraries carry much debug information, which the default linker is slow to copy.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VELLICOR_HAVE_LLD)
if(VELLICOR_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Executables (the test programs above all) are linked without debug information: each
# test program links the static modules it tests, and copying their DWARF into some
# sixty programs cost most of the build folder's size and of the link time. Symbols stay,
# so backtraces still name functions; the shared libraries keep their debug information.
# -DVELLICOR_EXE_DEBUG_INFO=ON keeps it, for stepping through a test in a debugger.
option(VELLICOR_EXE_DEBUG_INFO "Keep debug information in executables" OFF)
if(NOT VELLICOR_EXE_DEBUG_INFO)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--strip-debug>")
  # lld at -O0 copies mergeable sections (string literals) as they come instead of splitting
  # every one into pieces to drop duplicates: a fifth to a quarter of a test program's link,
  # for a program about one per cent larger. Not with debug information, whose string
  # tables would then be copied whole.
  if(VELLICOR_HAVE_LLD)
    add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:-O0>")
  endif()
endif()

# Debug information of the optimised build (RelWithDebInfo). "full" keeps the build type's
# own -g. "lines" (the default) gives the libraries line tables only (-g1), which name
# functions, files and lines in backtraces, profiles and a debugger's stack at a fraction of
# what full information (every variable and type) costs to make and link, and the
# executables' own files (the test programs above all) none unless VELLICOR_EXE_DEBUG_INFO
# is on, as their links leave it out anyway. Other compile flags give other cache keys: a
# change of this setting recompiles everything once.
set(VELLICOR_DEBUG_INFO "lines" CACHE STRING "Debug information of RelWithDebInfo objects: full (-g) or lines (-g1)")
set_property(CACHE VELLICOR_DEBUG_INFO PROPERTY STRINGS full lines)
if(VELLICOR_DEBUG_INFO STREQUAL "lines")
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g[0-9]?( |$)" " " CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
  if(VELLICOR_EXE_DEBUG_INFO)
    set(VELLICOR_EXE_DEBUG_FLAG -g1)
  else()
    set(VELLICOR_EXE_DEBUG_FLAG -g0)
  endif()
  add_compile_options("$<$<CONFIG:RelWithDebInfo>:$<IF:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,${VELLICOR_EXE_DEBUG_FLAG},-g1>>")
elseif(NOT VELLICOR_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "VELLICOR_DEBUG_INFO is full or lines, not ${VELLICOR_DEBUG_INFO}")
endif()

# Static modules are thin archives: they name their objects instead of holding a copy,
# so a build folder keeps each object once. One run of ar writes the archive with its symbol
# index (s), where CMake's default rule ran `cmake -E rm`, ar and then ranlib, which reads
# every object again: three programs for each of the tree's many archives.
foreach(lang C CXX)
  set(CMAKE_${lang}_CREATE_STATIC_LIBRARY "rm -f <TARGET> && <CMAKE_AR> qcsT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# Every target the tree defines, folder by folder in the order of the folders, for the passes
# that run at the end of the configuration (the moc pass below, the unity batches).
function(vellicor_all_targets out)
  set(result "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND result ${targets})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(PREPEND dirs ${subdirs})
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Everything whose headers and flags `target` uses: what it links, and what those link for
# their users (the names as given to target_link_libraries), into the variable `out`.
function(_vellicor_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(kind ${current} TYPE)
    set(links "")
    # The target's own links; of the others, only what they pass on to their users.
    if(current STREQUAL target AND NOT kind STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${current} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    # What a target links for its link only ($<LINK_ONLY:...>) gives it no headers or flags.
    foreach(link ${links})
      if(NOT link MATCHES "\\$<")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Whether `target` is test code: a test program, or a fixture or tool of the tests, which are
# the targets that link GoogleTest. A benchmark is not, even where it borrows the tests'
# helpers: what it measures may be inline in the headers its own sources compile.
function(vellicor_is_test_code target out)
  _vellicor_link_closure(${target} closure)
  set(result FALSE)
  foreach(gtest GTest::gtest GTest::GTest GTest::gmock GTest::gtest_main GTest::gmock_main)
    if(gtest IN_LIST closure)
      set(result TRUE)
    endif()
  endforeach()
  if(target MATCHES "_bench$" OR "benchmark::benchmark" IN_LIST closure)
    set(result FALSE)
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Test code is compiled with less optimisation than the build type's: the test programs' own
# code runs briefly, while optimising it at -O2 took most of each test batch's compile; at -Og
# a large test batch takes about three fifths of the compiler's time. The program, its
# libraries and the benchmarks keep the build type's optimisation, so the tests exercise the
# code that ships and the benchmarks measure it. Debug builds keep -O0. An empty value gives
# test code the build type's optimisation too. Applied at the end of the configuration.
set(VELLICOR_TEST_OPTIMIZATION "-Og" CACHE STRING "Optimisation of test code in an optimised build (empty: the build type's)")
set(VELLICOR_TEST_COMPILE_OPTIONS "")
if(VELLICOR_TEST_OPTIMIZATION)
  set(VELLICOR_TEST_COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:${VELLICOR_TEST_OPTIMIZATION}>")
endif()
function(_vellicor_test_optimization_all)
  if(NOT VELLICOR_TEST_COMPILE_OPTIONS)
    return()
  endif()
  vellicor_all_targets(targets)
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    if(kind MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      vellicor_is_test_code(${target} test_code)
      if(test_code)
        target_compile_options(${target} PRIVATE ${VELLICOR_TEST_COMPILE_OPTIONS})
      endif()
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vellicor_test_optimization_all)

# Qt's meta-object compiler runs only for the targets that have something for it. The
# modules turn AUTOMOC on for every library and test program, but only a handful of files
# declare Q_OBJECT or Q_GADGET; every other target would pay an autogen step, an empty
# mocs_compilation.cpp and, worse, an autogen step that waits until every library the target
# links is built, so its own compiling could not start earlier. At the end of the
# configuration each target with AUTOMOC keeps it when one of its sources, or a header beside
# one of its .cpp files, holds a moc keyword or includes a .moc file. A file that takes up
# Q_OBJECT later needs a configure run (`cmake build`) to be seen.
set(_VELLICOR_MOC_KEYWORDS "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include +[\"<][^\">]*[.]moc[\">]|#include +[\"<]moc_")

function(_vellicor_automoc_target target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  foreach(source ${sources})
    if(source MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    list(APPEND files "${path}")
    if(path MATCHES "^(.*)[.](cpp|cc|cxx)$")
      list(APPEND files "${CMAKE_MATCH_1}.h" "${CMAKE_MATCH_1}.hpp")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(file ${files})
    if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
      file(STRINGS "${file}" found REGEX "${_VELLICOR_MOC_KEYWORDS}" LIMIT_COUNT 1)
      if(found)
        return()
      endif()
    elseif(NOT EXISTS "${file}" AND NOT file MATCHES "[.](h|hpp)$")
      # A source made at build time: it may need moc, so the target keeps it.
      return()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

function(_vellicor_automoc_all)
  vellicor_all_targets(targets)
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    if(NOT kind MATCHES "^(INTERFACE_LIBRARY|UTILITY)$")
      _vellicor_automoc_target(${target})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vellicor_automoc_all)

include(${CMAKE_CURRENT_LIST_DIR}/UnityBuild.cmake)

# vellicor_cached_step(<out var> NAME <step> OUTPUTS <paths...> KEY_FILES <files...>)
# The command prefix for a build step that makes OUTPUTS (files or folders) from inputs known
# in full: put it before the step's COMMAND. The step then runs through cmake/cached_step.py,
# which takes the outputs from the step cache when the KEY_FILES (the step's script, its data,
# the program that runs it; $<TARGET_FILE:...> allowed) are the same as at an earlier build, so
# a fresh clone does not spend a minute on profiles, font faces, LUTs and materials it made
# before.
if(Python3_EXECUTABLE)
  set(VELLICOR_STEP_PYTHON ${Python3_EXECUTABLE})
else()
  find_program(VELLICOR_STEP_PYTHON python3 REQUIRED)
endif()
function(vellicor_cached_step out)
  cmake_parse_arguments(S "" "NAME" "OUTPUTS;KEY_FILES" ${ARGN})
  set(prefix ${VELLICOR_STEP_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/cached_step.py --name ${S_NAME}
             --root ${PROJECT_BINARY_DIR})
  foreach(file ${S_KEY_FILES} ${PROJECT_SOURCE_DIR}/cmake/cached_step.py)
    list(APPEND prefix --key-file ${file})
  endforeach()
  foreach(output ${S_OUTPUTS})
    list(APPEND prefix --output ${output})
  endforeach()
  list(APPEND prefix --)
  set(${out} ${prefix} PARENT_SCOPE)
endfunction()

# Programs find the project's shared libraries beside them ($ORIGIN/...) rather than by the
# build folder's full path, so a program links to the same bytes in every clone.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Links go through cmake/cached_link.py, which takes an executable or shared library from the
# step cache when the same command line reads the same files (by content) as at an earlier
# build: a fresh clone whose objects all come from the compiler cache links nothing again.
# -DVELLICOR_LINK_CACHE=OFF links every time.
option(VELLICOR_LINK_CACHE "Take links whose inputs an earlier build linked from the step cache" ON)
if(VELLICOR_LINK_CACHE)
  foreach(lang C CXX)
    # -S: without the site packages, which cost the interpreter a tenth of a second to start.
    set(CMAKE_${lang}_LINKER_LAUNCHER ${VELLICOR_STEP_PYTHON} -S ${PROJECT_SOURCE_DIR}/cmake/cached_link.py
        --root ${PROJECT_BINARY_DIR})
  endforeach()
endif()
