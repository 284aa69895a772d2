# The editor: the render program that draws it into a PNG, and the benchmarks of opening it
# in a window and of its idle tick and full redraws.
add_executable(vorlex_render_editor ${CMAKE_CURRENT_LIST_DIR}/vorlex_render_editor.cpp)
target_link_libraries(vorlex_render_editor PRIVATE vorlex_plugin)
# The resources beside the standalone program: the source tree's and the drawn logo.
target_compile_definitions(vorlex_render_editor PRIVATE
  VORLEX_RENDER_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(vorlex_render_editor vorlex_standalone_resources)

find_package(X11 REQUIRED)
vorlex_add_bench(editor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp
  LIBS vorlex_plugin vorlex_kit_vst3 vorlex_kit_x11 X11::X11)
target_compile_definitions(editor_bench PRIVATE VORLEX_SOURCE_RESOURCES="${CMAKE_SOURCE_DIR}/resources")

# The render program writes both pages in both themes, and the themes differ (a theme from
# the user's settings file must not win over --theme).
if(BUILD_TESTING)
  add_test(NAME RenderEditor.WritesBothPagesInBothThemes
    COMMAND sh -c "d=$(mktemp -d) || exit 1
      \"$1\" --all \"$d/p\" --demo >/dev/null &&
      for f in design-dark design-light player-dark player-light; do test -s \"$d/p-$f.png\" || exit 1; done &&
      ! cmp -s \"$d/p-design-dark.png\" \"$d/p-design-light.png\" &&
      ! cmp -s \"$d/p-player-dark.png\" \"$d/p-player-light.png\" &&
      ! cmp -s \"$d/p-design-dark.png\" \"$d/p-player-dark.png\"
      r=$?; rm -rf \"$d\"; exit $r" sh $<TARGET_FILE:vorlex_render_editor>)
endif()

# --design draws a design file: a factory design's player page differs from the default
# design's, and a file that does not read is refused.
if(BUILD_TESTING)
  add_test(NAME RenderEditor.DrawsADesignFile
    COMMAND sh -c "d=$(mktemp -d) || exit 1
      \"$1\" \"$d/plain.png\" --page player >/dev/null &&
      \"$1\" \"$d/lead.png\" --page player --design \"$2\" >/dev/null &&
      ! cmp -s \"$d/plain.png\" \"$d/lead.png\" &&
      echo '{ not a design' > \"$d/bad.vrx\" &&
      ! \"$1\" \"$d/bad.png\" --design \"$d/bad.vrx\" 2>/dev/null && test ! -e \"$d/bad.png\"
      r=$?; rm -rf \"$d\"; exit $r" sh $<TARGET_FILE:vorlex_render_editor>
      "${CMAKE_SOURCE_DIR}/resources/Presets/Molten Lead.vrx")
endif()

# The IR composer's frame with 8 and 64 rows of 4 s IRs.
vorlex_add_bench(composer_panel_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/composer_panel_bench.cpp
  LIBS vorlex_plugin)
target_compile_definitions(composer_panel_bench PRIVATE
  VORLEX_SOURCE_RESOURCES="${CMAKE_SOURCE_DIR}/resources")

# The composer with example pools in both themes.
if(BUILD_TESTING)
  add_test(NAME RenderEditor.WritesTheComposerWithExamplePools
    COMMAND sh -c "d=$(mktemp -d) || exit 1
      for k in single chain mix invalid rows64; do \"$1\" \"$d/$k.png\" --page composer --pool $k >/dev/null && test -s \"$d/$k.png\" || { rm -rf \"$d\"; exit 1; }; done
      \"$1\" --all \"$d/p\" --pool mix >/dev/null && ! cmp -s \"$d/p-composer-dark.png\" \"$d/p-composer-light.png\" && ! cmp -s \"$d/mix.png\" \"$d/chain.png\"
      r=$?; rm -rf \"$d\"; exit $r" sh $<TARGET_FILE:vorlex_render_editor>)
endif()

# The analysis page: the example IR analysed by the editor's worker, both views in each of
# the spectrum modes, and the modes draw differently.
if(BUILD_TESTING)
  add_test(NAME RenderEditor.AnalysisPageShowsTheExampleIR
    COMMAND sh -c "d=$(mktemp -d) || exit 1
      for m in fft trend both; do \"$1\" \"$d/a-$m.png\" --page analysis --spectrum $m >/dev/null || { rm -rf \"$d\"; exit 1; }; done &&
      ! cmp -s \"$d/a-fft.png\" \"$d/a-trend.png\" && ! cmp -s \"$d/a-trend.png\" \"$d/a-both.png\"
      r=$?; rm -rf \"$d\"; exit $r" sh $<TARGET_FILE:vorlex_render_editor>)
endif()
