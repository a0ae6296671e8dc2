# The compile database (compile_commands.json) names each source where it lies in the checkout, not
# its link in a layer's include tree, so that an editor's language server opens the real file. The
# sources are still compiled through their links (cmake/layers.cmake): the build rewrites the
# database each time CMake writes it anew.
#
# Run as a script (cmake -DDATABASE=file -DTREES=folder -P compile_database.cmake), it rewrites the
# database in place.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${DATABASE}" text)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" trees_pattern "${TREES}")
  string(REGEX MATCHALL "${trees_pattern}/[^\" ]+\\.cpp" links "${text}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    file(READ_SYMLINK "${link}" real)
    string(REPLACE "${link}" "${real}" text "${text}")
  endforeach()
  file(WRITE "${DATABASE}" "${text}")
  return()
endif()

set(QUENNEL_COMPILE_DATABASE ${CMAKE_BINARY_DIR}/compile_commands.json)
set(stamp ${CMAKE_BINARY_DIR}/generated/compile_database.stamp)
add_custom_command(OUTPUT ${stamp}
  COMMAND ${CMAKE_COMMAND} -DDATABASE=${QUENNEL_COMPILE_DATABASE} -DTREES=${QUENNEL_LAYER_TREES} -P ${CMAKE_CURRENT_LIST_FILE}
  COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
  DEPENDS ${QUENNEL_COMPILE_DATABASE} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Naming the sources where they lie in compile_commands.json"
  VERBATIM)
add_custom_target(quennel_compile_database ALL DEPENDS ${stamp})
