# One knob-drag step through the editor's callback with an 8-row pool of 4 s rows, against
# the same step without a cabinet.
if(TARGET vorlex_plugin)
  vorlex_add_bench(editor_callbacks_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_callbacks_bench.cpp
    LIBS vorlex_plugin)
endif()
