nimbrel_add_bench(bench_dashboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/dashboard_trend_chart.cpp
  LIBS nimbrel_ui nimbrel_fakes)
target_include_directories(bench_dashboard PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
