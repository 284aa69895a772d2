# The standalone program: the audio callback's cost per period against the plug-in's own
# ProcessBlock, and the start-up to the first presented frame against constructing the
# plug-in alone (under a private Xvfb).
if(TARGET vorlex_app)
  vorlex_add_bench(app_audio_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_audio_bench.cpp
    LIBS vorlex_app)
  vorlex_add_bench(app_startup_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_startup_bench.cpp
    LIBS vorlex_app)
  target_compile_definitions(app_startup_bench PRIVATE
    VORLEX_BENCH_RESOURCES="${CMAKE_BINARY_DIR}/Resources/")
endif()
