# Font files built into the program: src/ui/embedded_fonts.cpp includes their bytes with the
# assembler's .incbin, so the program never looks a font up at run time.
set(QUENNEL_GEIST_FONT_DIR "${QUENNEL_DEPS_DIR}/npm/node_modules/geist/dist/fonts")
set(QUENNEL_LUCIDE_FONT_DIR "${QUENNEL_DEPS_DIR}/npm/node_modules/lucide-static/font")

set(QUENNEL_EMBEDDED_FONTS
  GEIST_SANS_REGULAR "${QUENNEL_GEIST_FONT_DIR}/geist-sans/Geist-Regular.ttf"
  GEIST_SANS_MEDIUM "${QUENNEL_GEIST_FONT_DIR}/geist-sans/Geist-Medium.ttf"
  GEIST_SANS_SEMIBOLD "${QUENNEL_GEIST_FONT_DIR}/geist-sans/Geist-SemiBold.ttf"
  GEIST_MONO_REGULAR "${QUENNEL_GEIST_FONT_DIR}/geist-mono/GeistMono-Regular.ttf"
  GEIST_MONO_MEDIUM "${QUENNEL_GEIST_FONT_DIR}/geist-mono/GeistMono-Medium.ttf"
  FALLBACK_SANS "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  FALLBACK_MONO "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
  FALLBACK_SYMBOLS "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"
  LUCIDE "${QUENNEL_LUCIDE_FONT_DIR}/lucide.ttf")

set(embedded_definitions)
set(embedded_files)
list(LENGTH QUENNEL_EMBEDDED_FONTS embedded_count)
math(EXPR embedded_last "${embedded_count} - 1")
foreach(i RANGE 0 ${embedded_last} 2)
  math(EXPR j "${i} + 1")
  list(GET QUENNEL_EMBEDDED_FONTS ${i} name)
  list(GET QUENNEL_EMBEDDED_FONTS ${j} file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "Font file ${file} not found: run scripts/install-deps.sh")
  endif()
  if(file MATCHES "[\"\\\\]")
    message(FATAL_ERROR "Font path ${file} holds a quote or a backslash")
  endif()
  list(APPEND embedded_definitions "QUENNEL_FONT_FILE_${name}=\"${file}\"")
  list(APPEND embedded_files "${file}")
endforeach()

set_source_files_properties(${CMAKE_SOURCE_DIR}/src/ui/embedded_fonts.cpp PROPERTIES
  COMPILE_DEFINITIONS "${embedded_definitions}"
  OBJECT_DEPENDS "${embedded_files}")

# The application icon (a PNG of the repository), included the same way by src/app/app_icon.cpp.
set(QUENNEL_APP_ICON_FILE "${CMAKE_SOURCE_DIR}/resources/app_icon.png")
if(QUENNEL_APP_ICON_FILE MATCHES "[\"\\\\]")
  message(FATAL_ERROR "Icon path ${QUENNEL_APP_ICON_FILE} holds a quote or a backslash")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/app/app_icon.cpp PROPERTIES
  COMPILE_DEFINITIONS "QUENNEL_APP_ICON_FILE=\"${QUENNEL_APP_ICON_FILE}\""
  OBJECT_DEPENDS "${QUENNEL_APP_ICON_FILE}")
