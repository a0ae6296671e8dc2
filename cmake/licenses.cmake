# The licence texts of what the program links and ships, one per row of the About window's list
# (src/app/about_help_window.cpp names the same files): copied into "licenses/" beside the
# executable and installed in share/doc/quennel/licenses. The Debian packages' copyright files
# serve as the texts; a text missing on this system is skipped here and reported by the tests.
set(QUENNEL_LICENSE_FILES
  "quennel=/usr/share/common-licenses/GPL-2"
  "imgui=${IMGUI_DIR}/LICENSE.txt"
  "glfw=/usr/share/doc/libglfw3/copyright"
  "freetype=/usr/share/doc/libfreetype6/copyright"
  "nlohmann-json=/usr/share/doc/nlohmann-json3-dev/copyright"
  "openssl=/usr/share/doc/libssl3/copyright"
  "stb=/usr/share/doc/libstb0/copyright"
  "xlib=/usr/share/doc/libx11-6/copyright"
  "libglvnd=/usr/share/doc/libglvnd0/copyright"
  "poppler=/usr/share/doc/libpoppler-cpp0v5/copyright"
  "libvips=/usr/share/doc/libvips42/copyright"
  "glib=/usr/share/doc/libglib2.0-0/copyright"
  "libraw=/usr/share/doc/libraw20/copyright"
  "libarchive=/usr/share/doc/libarchive13/copyright"
  "libssh=/usr/share/doc/libssh-4/copyright"
  "libcurl=/usr/share/doc/libcurl4/copyright"
  "pugixml=/usr/share/doc/libpugixml1v5/copyright"
  "pcre2=/usr/share/doc/libpcre2-8-0/copyright"
  "icu=/usr/share/doc/libicu72/copyright"
  "zlib=/usr/share/doc/zlib1g/copyright"
  "libattr=/usr/share/doc/libattr1/copyright"
  "liburing=/usr/share/doc/liburing2/copyright"
  "glibc=/usr/share/doc/libc6/copyright"
  "gcc-runtime=/usr/share/doc/libstdc++6/copyright"
  "geist-fonts=${QUENNEL_DEPS_DIR}/npm/node_modules/geist/LICENSE.TXT"
  "dejavu-fonts=/usr/share/doc/fonts-dejavu-core/copyright"
  "symbola-font=/usr/share/doc/fonts-symbola/copyright"
  "droid-fallback-font=/usr/share/doc/fonts-droid-fallback/copyright"
  "nanum-fonts=/usr/share/doc/fonts-nanum/copyright"
  "lucide=${QUENNEL_DEPS_DIR}/npm/node_modules/lucide-static/LICENSE")

set(license_outputs)
set(license_names "")
foreach(entry IN LISTS QUENNEL_LICENSE_FILES)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 source)
  string(APPEND license_names "${name}\n")
  if(EXISTS "${source}")
    set(output "${CMAKE_BINARY_DIR}/licenses/${name}.txt")
    add_custom_command(OUTPUT "${output}" COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${output}"
                       DEPENDS "${source}" VERBATIM)
    list(APPEND license_outputs "${output}")
  endif()
endforeach()
add_custom_target(quennel_licenses ALL DEPENDS ${license_outputs})
# The names of the texts, for the test that holds them against the About window's rows.
file(WRITE "${CMAKE_BINARY_DIR}/generated/licence_files.txt" "${license_names}")
install(FILES ${license_outputs} DESTINATION share/doc/quennel/licenses)

# After each link of the executable, the shared libraries it needs (its DT_NEEDED entries) go to
# generated/linked_libraries.txt, one file name a line: the test that every one of them has its row
# in the About window reads it.
find_program(QUENNEL_READELF NAMES readelf REQUIRED)
function(quennel_write_linked_libraries target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DREADELF=${QUENNEL_READELF} -DBINARY=$<TARGET_FILE:${target}>
            -DOUTPUT=${CMAKE_BINARY_DIR}/generated/linked_libraries.txt -P ${CMAKE_SOURCE_DIR}/cmake/linked_libraries.cmake
    VERBATIM)
endfunction()
