vorlex_add_bench(graphics_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphics_bench.cpp LIBS vorlex_kit_graphics)
if(TARGET graphics_bench)
  target_compile_definitions(graphics_bench PRIVATE VORLEX_BENCH_FONTS_DIR="${CMAKE_SOURCE_DIR}/resources/fonts")
endif()
