nimbrel_add_bench(bench_orderlabel SOURCES ${CMAKE_CURRENT_LIST_DIR}/orderlabel_editor.cpp LIBS nimbrel_ui Qt6::Gui)
target_include_directories(bench_orderlabel PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/ui/pages/orderlabel)
