# The layers of the program, bottom up. Each folder is a static library linked only to the layers
# it names (and through them to theirs); a folder's drawing files form a second library, `<layer>_ui`,
# over the layer itself, the window shell (src/ui) and the drawing libraries of the layers below.
# The same table is written to generated/layers.txt, which the layering test reads.
#
#   quennel_layer(NAME DIRS dir... [DEPS layer...] [LINK lib...] [UI_LINK lib...])

set(QUENNEL_DRAWING_REGEX "(_window|_panel|_view|_ui|_drawing)\\.(cpp|h)$")
set(QUENNEL_LAYER_TABLE "")
set_property(GLOBAL PROPERTY QUENNEL_LAYERS "")

function(quennel_layer name)
  cmake_parse_arguments(L "" "" "DIRS;DEPS;LINK;UI_LINK" ${ARGN})
  quennel_glob(all_sources ${L_DIRS})
  set(model ${all_sources})
  set(drawing ${all_sources})
  list(FILTER model EXCLUDE REGEX "${QUENNEL_DRAWING_REGEX}")
  list(FILTER drawing INCLUDE REGEX "${QUENNEL_DRAWING_REGEX}")

  set(model_deps)
  set(ui_deps quennel_ui)
  # The drawing libraries at or below each layer below, also through layers that draw nothing.
  set(ui_chain)
  foreach(dep IN LISTS L_DEPS)
    list(APPEND model_deps quennel_${dep})
    get_property(dep_chain GLOBAL PROPERTY QUENNEL_UI_CHAIN_${dep})
    list(APPEND ui_chain ${dep_chain})
  endforeach()
  list(REMOVE_DUPLICATES ui_chain)
  list(APPEND ui_deps ${ui_chain})

  quennel_add_library(quennel_${name} "${model}")
  target_include_directories(quennel_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(quennel_${name} PUBLIC ${model_deps} ${L_LINK})
  if(drawing)
    quennel_add_library(quennel_${name}_ui "${drawing}")
    target_link_libraries(quennel_${name}_ui PUBLIC quennel_${name} ${model_deps} ${ui_deps} ${L_UI_LINK})
    set(ui_chain quennel_${name}_ui)
  endif()
  set_property(GLOBAL PROPERTY QUENNEL_UI_CHAIN_${name} ${ui_chain})

  string(REPLACE ";" " " dirs_text "${L_DIRS}")
  string(REPLACE ";" " " deps_text "${L_DEPS}")
  get_property(table GLOBAL PROPERTY QUENNEL_LAYERS)
  string(APPEND table "${name}|split|${dirs_text}|${deps_text}\n")
  set_property(GLOBAL PROPERTY QUENNEL_LAYERS "${table}")
endfunction()

function(quennel_write_layer_table)
  get_property(table GLOBAL PROPERTY QUENNEL_LAYERS)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/layers.txt
       "# layer|split or drawing|folders|layers below it that it may use\ndrawing|${QUENNEL_DRAWING_REGEX}\n${table}")
endfunction()
