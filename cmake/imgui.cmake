# Dear ImGui, compiled from the sources that scripts/install-deps.sh unpacked: 32-bit characters,
# the FreeType rasteriser, the GLFW and OpenGL 3 backends, and the item hooks of test engines (they
# cost one flag test per item while no context records items; src/ui/item_registry.cpp defines them).
set(IMGUI_DIR "${QUENNEL_DEPS_DIR}/imgui-1.90.1")
if(NOT EXISTS "${IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui sources not found in ${IMGUI_DIR}: run scripts/install-deps.sh")
endif()

add_library(imgui STATIC
  ${IMGUI_DIR}/imgui.cpp
  ${IMGUI_DIR}/imgui_draw.cpp
  ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp
  ${IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp
  ${IMGUI_DIR}/misc/freetype/imgui_freetype.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/misc/cpp ${IMGUI_DIR}/misc/freetype)
target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_ENABLE_FREETYPE IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_ENABLE_TEST_ENGINE)
# The hooks live in a library linked before this one: their file is asked for from the start of
# the link, so that it is taken even when nothing else in it is used.
target_link_options(imgui INTERFACE "LINKER:--undefined=quennel_item_hooks")
target_link_libraries(imgui PUBLIC PkgConfig::FREETYPE)

add_library(imgui_glfw_gl3 STATIC
  ${IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui_glfw_gl3 SYSTEM PUBLIC ${IMGUI_DIR}/backends)
target_link_libraries(imgui_glfw_gl3 PUBLIC imgui PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})
