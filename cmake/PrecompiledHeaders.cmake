# Precompiled headers: the system headers nearly every source includes (the C++ library,
# Qt Core, Gui and Widgets, QCoro, JSON, and GoogleTest for the tests) are compiled once
# per build into two precompiled headers, which every target using Qt then loads instead
# of parsing those headers in each of its compiler runs. Only headers of installed packages
# go in: an edit of our own headers never invalidates them.
#
# GCC takes a precompiled header only where the macros it was made with are defined the same
# way and the macros it tests are not defined otherwise, so the two carriers below are made
# with the fewest definitions: the build type's and QT_NO_DEBUG, and GTEST_HAS_PTHREAD for
# the tests' header, all of which every target using them has too. A target whose flags
# still do not fit gets a -Winvalid-pch warning and parses the headers itself.
# The carriers and every target that loads them compile with -pthread: the packages of GLib's
# family (libvips) hand it to their users, and the _REENTRANT it defines made GCC refuse the
# header to each of those. With glibc and g++ (which always defines _GNU_SOURCE) the macro
# changes nothing in the headers.
#
# A target that must not take them: set_target_properties(t PROPERTIES VELLICOR_PCH OFF).
# -DVELLICOR_PCH=OFF turns them off.
option(VELLICOR_PCH "Load the common system headers precompiled" ON)

set(VELLICOR_PCH_HEADERS
  <algorithm> <any> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <deque> <filesystem>
  <fstream> <functional> <iostream> <limits> <map> <memory> <mutex> <numbers> <optional> <set>
  <span> <sstream> <stdexcept> <string> <string_view> <unordered_map> <unordered_set>
  <utility> <variant> <vector>
  <nlohmann/json.hpp>
  <QtCore/QByteArray> <QtCore/QDebug> <QtCore/QObject> <QtCore/QString>
  <QtGui/QImage> <QtGui/QPainter> <QtWidgets/QWidget>
  <QCoroTask>)
set(VELLICOR_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# Qt's keywords (signals, slots, emit) are macros that clash with other libraries' names
# (GLib's `signals` field) once Qt's headers come first everywhere; the code says Q_SIGNALS,
# Q_SLOTS and Q_EMIT.
add_compile_definitions(QT_NO_KEYWORDS)

if(VELLICOR_SANITIZE OR VELLICOR_FUZZ)
  # Instrumented and plain objects would need headers of their own.
  set(VELLICOR_PCH OFF)
endif()

# The carrier of one precompiled header: an object library of one empty source, with the
# include folders of the packages but none of their definitions.
function(_vellicor_pch_carrier name)
  cmake_parse_arguments(C "" "" "PACKAGES;DEFINITIONS;HEADERS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/CMakeFiles/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Made by cmake/PrecompiledHeaders.cmake: carries the precompiled header.\n")
  add_library(${name} OBJECT ${source})
  foreach(package ${C_PACKAGES})
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${package},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_compile_definitions(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG> ${C_DEFINITIONS})
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} PRIVATE ${C_HEADERS})
  set_target_properties(${name} PROPERTIES VELLICOR_UNITY OFF VELLICOR_PCH OFF)
endfunction()

if(VELLICOR_PCH)
  set(_vellicor_pch_packages Qt6::Core Qt6::Gui Qt6::Widgets QCoro6::Core nlohmann_json::nlohmann_json)
  _vellicor_pch_carrier(vellicor_pch_lib PACKAGES ${_vellicor_pch_packages} HEADERS ${VELLICOR_PCH_HEADERS})
  if(VELLICOR_BUILD_TESTS)
    _vellicor_pch_carrier(vellicor_pch_test PACKAGES ${_vellicor_pch_packages} GTest::gtest GTest::gmock
      DEFINITIONS GTEST_HAS_PTHREAD=1 HEADERS ${VELLICOR_PCH_HEADERS} ${VELLICOR_PCH_TEST_HEADERS})
  endif()
endif()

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

# `target` loads the header of `carrier` before anything else its C++ sources include (a
# precompiled header serves only as the first), and its objects are made again when the
# header is: the compiler's dependency lists do not name a precompiled header.
function(_vellicor_pch_use target carrier)
  set(header ${CMAKE_BINARY_DIR}/CMakeFiles/${carrier}.dir/cmake_pch.hxx)
  target_compile_options(${target} BEFORE PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch;-pthread;-include${header}>")
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(cxx "")
  foreach(source ${sources})
    if(NOT source MATCHES "\\$<" AND source MATCHES "\\.(cpp|cc|cxx)$")
      # Relative names would be taken from this folder, not the target's.
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      list(APPEND cxx ${path})
    endif()
  endforeach()
  if(cxx)
    set_property(SOURCE ${cxx} DIRECTORY ${source_dir} APPEND PROPERTY OBJECT_DEPENDS ${header}.gch)
  endif()
  add_dependencies(${target} ${carrier})
endfunction()

# At the end of the configuration: every target of the tree that uses Qt takes the tests'
# header when it links GoogleTest, else the libraries' one.
function(_vellicor_pch_all)
  if(NOT VELLICOR_PCH)
    return()
  endif()
  vellicor_all_targets(targets)
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    get_target_property(wanted ${target} VELLICOR_PCH)
    if(NOT kind MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR wanted STREQUAL "OFF")
      continue()
    endif()
    _vellicor_link_closure(${target} closure)
    if(NOT "Qt6::Core" IN_LIST closure)
      continue()
    endif()
    # Code generation options of the target's own (the symbol visibility of a shared library,
    # -f switches) are not those the headers were compiled with, and the precompiled state
    # would win over some of them.
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(inlines_hidden ${target} VISIBILITY_INLINES_HIDDEN)
    get_target_property(options ${target} COMPILE_OPTIONS)
    set(own_codegen FALSE)
    if(visibility OR inlines_hidden)
      set(own_codegen TRUE)
    endif()
    foreach(option ${options})
      if(option MATCHES "^-[fm]" AND NOT option MATCHES "^-f(PIC$|PIE$|pic$|pie$|(file|debug|macro)-prefix-map=)")
        set(own_codegen TRUE)
      endif()
    endforeach()
    if(own_codegen)
      continue()
    endif()
    set(carrier vellicor_pch_lib)
    if(TARGET vellicor_pch_test AND ("GTest::gtest" IN_LIST closure OR "GTest::GTest" IN_LIST closure))
      set(carrier vellicor_pch_test)
    endif()
    _vellicor_pch_use(${target} ${carrier})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vellicor_pch_all)
