# Source lists are globbed per folder so that a new file needs no edit of the build.

function(quennel_glob out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A static library of the given sources (a placeholder source while its folders are still empty).
function(quennel_add_library name sources)
  if(NOT sources)
    set(sources ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${sources} "// ${name} has no sources yet.\n")
  endif()
  add_library(${name} STATIC ${sources})
  target_compile_options(${name} PRIVATE ${QUENNEL_WARNINGS})
endfunction()
