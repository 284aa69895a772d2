vorlex_add_bench(cab_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cab_bench.cpp LIBS vorlex_dsp)
