# The compile database (compile_commands.json) names each source where it lies in the checkout, not
# its link in a layer's include tree, and each library's include folders as the folders of the
# checkout its tree links to (src/, quennelops/include…), so that an editor's language server opens
# the real files. The sources are still compiled through their trees (cmake/layers.cmake), which
# keep the order: the build rewrites the database each time CMake writes it anew.
#
# Run as a script (cmake -DDATABASE=file -DTREES=folder -DROOTS=file -P compile_database.cmake), it
# rewrites the database in place; ROOTS holds a line "tree|folder|folder…" per include tree.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${DATABASE}" text)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" trees_pattern "${TREES}")
  string(REGEX MATCHALL "${trees_pattern}/[^\" ]+\\.cpp" links "${text}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    file(READ_SYMLINK "${link}" real)
    string(REPLACE "${link}" "${real}" text "${text}")
  endforeach()
  file(STRINGS "${ROOTS}" lines)
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" folders "${line}")
    list(POP_FRONT folders tree)
    list(TRANSFORM folders PREPEND "-I")
    string(REPLACE ";" " " folders "${folders}")
    string(REPLACE "-I${tree} " "${folders} " text "${text}")
  endforeach()
  file(WRITE "${DATABASE}" "${text}")
  return()
endif()

set(QUENNEL_COMPILE_DATABASE ${CMAKE_BINARY_DIR}/compile_commands.json)
set(roots ${CMAKE_BINARY_DIR}/generated/layer_include_roots.txt)
get_property(tree_roots GLOBAL PROPERTY QUENNEL_TREE_ROOTS)
string(REPLACE ";" "\n" tree_roots "${tree_roots}")
file(CONFIGURE OUTPUT ${roots} CONTENT "${tree_roots}\n" @ONLY)
set(stamp ${CMAKE_BINARY_DIR}/generated/compile_database.stamp)
add_custom_command(OUTPUT ${stamp}
  COMMAND ${CMAKE_COMMAND} -DDATABASE=${QUENNEL_COMPILE_DATABASE} -DTREES=${QUENNEL_LAYER_TREES} -DROOTS=${roots} -P ${CMAKE_CURRENT_LIST_FILE}
  COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
  DEPENDS ${QUENNEL_COMPILE_DATABASE} ${roots} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Naming the sources and include folders where they lie in compile_commands.json"
  VERBATIM)
add_custom_target(quennel_compile_database ALL DEPENDS ${stamp})
