# The merchant order page model: a 500-order snapshot applied, a search keystroke over it, and a
# new order's template label from snapshot to the printer's bytes.
nimbrel_add_bench(bench_merchantorder SOURCES ${CMAKE_CURRENT_LIST_DIR}/merchantorder_page.cpp
  LIBS nimbrel_ui nimbrel_test_fixtures nimbrel_fakes Qt6::Test)
target_include_directories(bench_merchantorder PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/merchantorder
  ${CMAKE_SOURCE_DIR}/src/ui/pages/merchantorder ${CMAKE_SOURCE_DIR}/src/ui/pages/orderlabel)
