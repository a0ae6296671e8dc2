# The licence texts of what the program ships, copied into "licenses/" beside the executable (the
# About window points there). Missing texts (a system without package documentation) are skipped.
set(QUENNEL_LICENSE_FILES
  "imgui=${IMGUI_DIR}/LICENSE.txt"
  "geist-fonts=${QUENNEL_DEPS_DIR}/npm/node_modules/geist/LICENSE.TXT"
  "lucide=${QUENNEL_DEPS_DIR}/npm/node_modules/lucide-static/LICENSE"
  "glfw=/usr/share/doc/libglfw3/copyright"
  "freetype=/usr/share/doc/libfreetype6/copyright"
  "nlohmann-json=/usr/share/doc/nlohmann-json3-dev/copyright"
  "openssl=/usr/share/doc/libssl3/copyright"
  "stb=/usr/share/doc/libstb0/copyright"
  "xlib=/usr/share/doc/libx11-6/copyright"
  "libglvnd=/usr/share/doc/libglvnd0/copyright"
  "dejavu-fonts=/usr/share/doc/fonts-dejavu-core/copyright"
  "symbola-font=/usr/share/doc/fonts-symbola/copyright")

set(license_outputs)
foreach(entry IN LISTS QUENNEL_LICENSE_FILES)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 source)
  if(EXISTS "${source}")
    set(output "${CMAKE_BINARY_DIR}/licenses/${name}.txt")
    add_custom_command(OUTPUT "${output}" COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${output}"
                       DEPENDS "${source}" VERBATIM)
    list(APPEND license_outputs "${output}")
  endif()
endforeach()
add_custom_target(quennel_licenses ALL DEPENDS ${license_outputs})
