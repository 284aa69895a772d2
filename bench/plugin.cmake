# The plug-in core: how long a knob edit takes to reach the audio thread with a long
# cabinet IR loaded (against none), and the audio block's cost as a real-time ratio.
if(TARGET vorlex_plugin)
  vorlex_add_bench(plugin_core_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_core_bench.cpp
    LIBS vorlex_plugin)
  vorlex_add_bench(plugin_settle_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_settle_bench.cpp
    LIBS vorlex_plugin)
  vorlex_add_bench(plugin_audio_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_audio_bench.cpp
    LIBS vorlex_plugin)
endif()
# The dirty check at each step of a knob drag, with an 8-row pool of 4 s rows, against
# the document comparison it replaces.
if(TARGET vorlex_plugin)
  vorlex_add_bench(dirty_check_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dirty_check_bench.cpp
    LIBS vorlex_plugin)
endif()
