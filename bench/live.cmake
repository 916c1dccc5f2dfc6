nimbrel_add_bench(bench_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_engine.cpp LIBS nimbrel_live)
