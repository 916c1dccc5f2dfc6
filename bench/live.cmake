nimbrel_add_bench(bench_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_engine.cpp LIBS nimbrel_live)
target_include_directories(bench_live PRIVATE ${CMAKE_SOURCE_DIR}/tests)
