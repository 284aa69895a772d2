vorlex_add_bench(biquad_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/biquad_bench.cpp LIBS vorlex_dsp)
