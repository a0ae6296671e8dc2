# cmake -DREADELF=... -DBINARY=... -DOUTPUT=... -P linked_libraries.cmake
# Writes the shared libraries BINARY needs (its DT_NEEDED entries), one file name a line. A
# sanitizer's runtime, which only a test build links, is not shipped and is left out.
execute_process(COMMAND "${READELF}" -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d ${BINARY} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
set(names "")
foreach(line IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" name "${line}")
  if(NOT name MATCHES "^lib(a|ub|t|l)san\\.so")
    string(APPEND names "${name}\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp" "${names}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
