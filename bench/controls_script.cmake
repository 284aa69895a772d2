vorlex_add_bench(controls_script_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_script_bench.cpp
  LIBS vorlex_design)
