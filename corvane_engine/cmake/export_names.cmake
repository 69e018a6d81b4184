# Writes the names the public header declares, one X(name) or XDATA(name) a line, for
# the test that holds them against the library's exports.
#   cmake -DINPUT=<header> -DOUTPUT=<file> -P export_names.cmake
# Read whole and split by hand: semicolons and brackets would upset CMake's lists.
file(READ ${INPUT} content)
string(REPLACE ";" "" content "${content}")
string(REPLACE "[" "" content "${content}")
string(REPLACE "]" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
set(out "// Made from corvane_engine.h by export_names.cmake.\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^extern const [a-z0-9_]+ ([A-Za-z_][A-Za-z0-9_]*)")
    string(APPEND out "XDATA(${CMAKE_MATCH_1})\n")
  elseif(line MATCHES "^[A-Za-z]" AND NOT line MATCHES "^(typedef|extern|enum|struct)[ (]"
         AND line MATCHES "^[^(]*[ *]([A-Za-z_][A-Za-z0-9_]*) ?\\(")
    string(APPEND out "X(${CMAKE_MATCH_1})\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.tmp "${out}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
