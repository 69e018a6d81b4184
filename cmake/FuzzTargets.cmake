# Fuzz targets: one per reader of outside data, each a source `fuzz/<name>.cpp` beside the
# reader that defines LLVMFuzzerTestOneInput over the reader's public entry point, with its
# seed corpus in `fuzz/<name>/` and, where the format has keywords, a dictionary
# `fuzz/<name>.dict`. One source, two programs, both named fuzz_<name>:
#   - in a build with tests, the replay program (toolkit/testing/fuzz_replay_main.cpp): the
#     target run once on every file of its corpus, as the CTest test "fuzz_replay.<name>";
#   - in a fuzzing build (-DVELLICOR_FUZZ=ON with clang, build-fuzz/, made and run by
#     scripts/fuzz), the libFuzzer program, every object of it instrumented for coverage and
#     with AddressSanitizer and UndefinedBehaviorSanitizer.
# A module's fuzz/ folder is picked up by vellicor_module (its FUZZ_DEPS are linked beside the
# module); other folders call vellicor_fuzz_target themselves.
option(VELLICOR_FUZZ "Build the fuzz targets with libFuzzer and the sanitizers (clang only)" OFF)

# vellicor_fuzz_target(<name> SOURCE <file> [DEPS libs...] [TIMEOUT seconds])
function(vellicor_fuzz_target NAME)
  cmake_parse_arguments(F "" "SOURCE;TIMEOUT" "DEPS" ${ARGN})
  if(NOT VELLICOR_FUZZ AND NOT VELLICOR_BUILD_TESTS)
    return()
  endif()
  cmake_path(ABSOLUTE_PATH F_SOURCE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE source)
  cmake_path(GET source PARENT_PATH folder)
  set(corpus ${folder}/${NAME})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "The fuzz target ${NAME} has no seed corpus in ${corpus}")
  endif()
  set(target fuzz_${NAME})
  add_executable(${target} ${source})
  target_compile_options(${target} PRIVATE ${VELLICOR_WARNINGS})
  target_link_libraries(${target} PRIVATE ${F_DEPS} toolkit_testing_fuzz)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  if(VELLICOR_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    # Where scripts/fuzz finds the corpus and the dictionary of a target by its name.
    set(dict "")
    if(EXISTS ${folder}/${NAME}.dict)
      set(dict ${folder}/${NAME}.dict)
    endif()
    file(WRITE ${PROJECT_BINARY_DIR}/fuzz/${NAME}.target "corpus=${corpus}\ndict=${dict}\n")
  else()
    target_link_libraries(${target} PRIVATE toolkit_testing_fuzz_replay)
    if(NOT F_TIMEOUT)
      set(F_TIMEOUT 300)
    endif()
    add_test(NAME fuzz_replay.${NAME} COMMAND ${target} ${corpus})
    # A worker thread that ends after Qt's per-thread storage went loses what it kept there (a
    # leak, which only the sanitizer build reports); Qt says so on stderr in every build.
    set_tests_properties(fuzz_replay.${NAME} PROPERTIES TIMEOUT ${F_TIMEOUT} LABELS fuzz_replay
                         FAIL_REGULAR_EXPRESSION "exited after QThreadStorage")
  endif()
  set_property(GLOBAL APPEND PROPERTY VELLICOR_FUZZ_TARGETS ${NAME})
endfunction()

# The fuzz targets of a module's fuzz/ folder, each linked with the module and `deps`.
function(vellicor_fuzz_folder MODULE)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    vellicor_fuzz_target(${name} SOURCE ${source} DEPS ${MODULE} ${F_DEPS})
  endforeach()
endfunction()
