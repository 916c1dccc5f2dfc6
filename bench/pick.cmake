nimbrel_add_bench(bench_pick SOURCES ${CMAKE_CURRENT_LIST_DIR}/pick_tag_pages.cpp
  LIBS nimbrel_ui nimbrel_fakes)
target_include_directories(bench_pick PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
