nimbrel_add_bench(bench_blacklist SOURCES ${CMAKE_CURRENT_LIST_DIR}/blacklist_timeline.cpp
  LIBS nimbrel_ui nimbrel_uiplugin Qt6::Quick Qt6::QuickControls2)
target_include_directories(bench_blacklist PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
