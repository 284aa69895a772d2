# The amplifier engine's cost per oversampling factor, and the render program that runs a
# WAV file through the amplifier for side-by-side comparisons.
vorlex_add_bench(amp_engine_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/amp_engine_bench.cpp LIBS vorlex_dsp vorlex_design)

add_executable(vorlex_render ${CMAKE_CURRENT_LIST_DIR}/vorlex_render.cpp)
# It plays designs through the plug-in's own engine builders and script application.
target_link_libraries(vorlex_render PRIVATE vorlex_plugin vorlex_dsp vorlex_design)
