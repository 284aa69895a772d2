vorlex_add_bench(composer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/composer_bench.cpp
  LIBS vorlex_composer vorlex_editor)
