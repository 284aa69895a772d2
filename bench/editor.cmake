# The editor: the render program that draws it into a PNG, and the benchmarks of opening it
# in a window and of its idle tick and full redraws.
add_executable(vorlex_render_editor ${CMAKE_CURRENT_LIST_DIR}/vorlex_render_editor.cpp)
target_link_libraries(vorlex_render_editor PRIVATE vorlex_plugin)
target_compile_definitions(vorlex_render_editor PRIVATE
  VORLEX_SOURCE_RESOURCES="${CMAKE_SOURCE_DIR}/resources")

find_package(X11 REQUIRED)
vorlex_add_bench(editor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp
  LIBS vorlex_plugin vorlex_kit_vst3 vorlex_kit_x11 X11::X11)
target_compile_definitions(editor_bench PRIVATE VORLEX_SOURCE_RESOURCES="${CMAKE_SOURCE_DIR}/resources")
