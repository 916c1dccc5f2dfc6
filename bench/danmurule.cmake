nimbrel_add_bench(bench_danmurule SOURCES ${CMAKE_CURRENT_LIST_DIR}/danmurule_keystroke.cpp LIBS nimbrel_ui)
target_include_directories(bench_danmurule PRIVATE ${CMAKE_SOURCE_DIR}/src)
