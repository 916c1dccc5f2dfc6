nimbrel_add_bench(bench_tagtemplate SOURCES ${CMAKE_CURRENT_LIST_DIR}/tagtemplate_canvas.cpp LIBS nimbrel_ui Qt6::Gui)
target_include_directories(bench_tagtemplate PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/ui/pages/settings)
