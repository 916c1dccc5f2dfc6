nimbrel_add_bench(bench_printing SOURCES ${CMAKE_CURRENT_LIST_DIR}/printing_engine.cpp LIBS nimbrel_printing Qt6::Gui)
