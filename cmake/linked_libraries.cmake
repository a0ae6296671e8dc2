# cmake -DREADELF=... -DBINARY=... -DOUTPUT=... -P linked_libraries.cmake
# Writes the shared libraries BINARY needs (its DT_NEEDED entries), one file name a line.
execute_process(COMMAND "${READELF}" -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d ${BINARY} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
set(names "")
foreach(line IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" name "${line}")
  string(APPEND names "${name}\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${names}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
