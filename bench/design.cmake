# Writing and reading a design that holds a long IR, against copying it in memory.
vorlex_add_bench(design_document_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/design_document_bench.cpp
  LIBS vorlex_design)
