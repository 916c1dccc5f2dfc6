nimbrel_add_bench(bench_commentrule SOURCES ${CMAKE_CURRENT_LIST_DIR}/commentrule_keystroke.cpp LIBS nimbrel_ui)
target_include_directories(bench_commentrule PRIVATE ${CMAKE_SOURCE_DIR}/src)
