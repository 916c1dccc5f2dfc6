nimbrel_add_bench(bench_dashboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/dashboard_trend_chart.cpp
  LIBS nimbrel_ui nimbrel_uiplugin nimbrel_fakes Qt6::Quick Qt6::QuickControls2)
target_include_directories(bench_dashboard PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
