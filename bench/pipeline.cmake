nimbrel_add_bench(bench_pipeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_live_print.cpp
  LIBS nimbrel_printing nimbrel_fakes Qt6::Gui)
# The back-end double and the task helper of the tests.
target_include_directories(bench_pipeline PRIVATE ${CMAKE_SOURCE_DIR}/tests)
