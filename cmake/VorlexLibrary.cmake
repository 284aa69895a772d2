# vorlex_library(<target> FOLDER <path below the source root> [DEPS <targets>...])
#
# Builds the .cpp files of one folder into a static library. Headers are included as
# "<folder>/name.h"; the include root that makes this work holds only a link to the
# library's own folder, so a target sees exactly the folders of the libraries it links:
# dsp/ cannot include kit/ or editor/ headers because it does not link them.
function(vorlex_library target)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/*.cpp)
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${ARG_FOLDER} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${ARG_FOLDER})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${ARG_FOLDER} ${root}/${ARG_FOLDER} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()
