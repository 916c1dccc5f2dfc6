nimbrel_add_bench(bench_orderremark SOURCES ${CMAKE_CURRENT_LIST_DIR}/orderremark_preview.cpp
  LIBS nimbrel_ui nimbrel_fakes)
target_include_directories(bench_orderremark PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
