# Unity builds: each target compiles its C++ sources in batches, one compiler run per
# batch, so the toolkit, Qt, GoogleTest and JSON headers are read, and their inline code
# and templates generated, once per batch instead of once per file. Applied at the end of
# the configuration to every target of the tree, so targets added later get it too.
#
# The batch files include the sources by their path relative to the source root (found
# through `-iquote <root>`), which keeps them the same in every checkout (the compiler
# cache then serves a fresh clone) and keeps __FILE__ as it is without batches.
#
# A source stays on its own when it has compile options, definitions or include folders of
# its own, when it is generated, or when it says so itself with the standard property:
#   set_source_files_properties(x.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# A target stays out with set_target_properties(t PROPERTIES VELLICOR_UNITY OFF).
# Files of one batch share one translation unit: names at namespace scope (also in
# anonymous namespaces and `static` ones) must differ between the files of a folder.
# A file whose names still clash with a neighbour's is listed below and compiled on its
# own until the clash is gone; take it off the list when its names are its own.
# -DVELLICOR_UNITY_BUILD=OFF compiles every source on its own.
option(VELLICOR_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(VELLICOR_UNITY_BATCH_SIZE 16 CACHE STRING "The most sources a unity batch holds")
set(VELLICOR_UNITY_OWN_SOURCES "")

# The sources of `target` that may go in a batch, as absolute paths in target order.
function(_vellicor_unity_candidates target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(result "")
  foreach(source ${sources})
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE inside)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE generated)
    if(NOT inside OR generated OR NOT EXISTS "${path}")
      continue()
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(relative IN_LIST VELLICOR_UNITY_OWN_SOURCES)
      continue()
    endif()
    set(own FALSE)
    foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS
                     COMPILE_FLAGS INCLUDE_DIRECTORIES LANGUAGE)
      get_source_file_property(value "${path}" DIRECTORY ${source_dir} ${property})
      if(property STREQUAL "LANGUAGE" AND value STREQUAL "CXX")
        continue()
      endif()
      if(value)
        if(VELLICOR_UNITY_DEBUG)
          message(STATUS "unity: ${path} has ${property}=${value}")
        endif()
        set(own TRUE)
        break()
      endif()
    endforeach()
    if(NOT own)
      list(APPEND result "${path}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_vellicor_unity_target target)
  _vellicor_unity_candidates(${target} candidates)
  list(LENGTH candidates count)
  if(count LESS 2)
    return()
  endif()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unity_dir ${binary_dir}/CMakeFiles/${target}.unity)
  set(batches "")
  set(batch "")
  set(index 0)
  # Closes the batch being filled: a batch of one file compiles the file itself.
  macro(_vellicor_unity_close)
    list(LENGTH batch batch_length)
    if(batch_length EQUAL 1)
      list(REMOVE_ITEM candidates ${batch})
    elseif(batch_length GREATER 1)
      # GCC takes the included sources for headers and warns of every type of theirs that
      # uses a file-local one (-Wsubobject-linkage); in a batch that is no fault.
      set(content "// Made by cmake/UnityBuild.cmake: sources of ${target} compiled as one.\n")
      string(APPEND content "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"\n")
      foreach(file ${batch})
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
        string(APPEND content "#include \"${relative}\"\n")
      endforeach()
      set(unity_file ${unity_dir}/unity_${index}.cpp)
      file(CONFIGURE OUTPUT ${unity_file} CONTENT "${content}")
      list(APPEND batches ${unity_file})
      math(EXPR index "${index} + 1")
    endif()
    set(batch "")
  endmacro()
  # Batches of consecutive sources, as even as the batch size allows: 9 files in batches
  # of 8 make batches of 5 and 4, not 8 and 1.
  math(EXPR batch_count "(${count} + ${VELLICOR_UNITY_BATCH_SIZE} - 1) / ${VELLICOR_UNITY_BATCH_SIZE}")
  math(EXPR per_batch "(${count} + ${batch_count} - 1) / ${batch_count}")
  foreach(file ${candidates})
    list(LENGTH batch filled)
    if(filled EQUAL per_batch)
      _vellicor_unity_close()
    endif()
    list(APPEND batch ${file})
  endforeach()
  _vellicor_unity_close()
  if(NOT batches)
    return()
  endif()
  # The batched files leave the target's sources (headers stay, for AUTOMOC and IDEs).
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(kept "")
  foreach(source ${sources})
    set(path "${source}")
    if(NOT source MATCHES "\\$<")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    endif()
    if(NOT path IN_LIST candidates)
      list(APPEND kept "${source}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
  target_compile_options(${target} PRIVATE "SHELL:-iquote ${PROJECT_SOURCE_DIR}")
endfunction()

function(_vellicor_unity_all)
  if(NOT VELLICOR_UNITY_BUILD)
    return()
  endif()
  vellicor_all_targets(targets)
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    get_target_property(wanted ${target} VELLICOR_UNITY)
    if(kind MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       AND NOT wanted STREQUAL "OFF")
      _vellicor_unity_target(${target})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vellicor_unity_all)
