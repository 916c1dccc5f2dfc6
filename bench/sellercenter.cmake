# readOrders of 500 orders through the real page script in Qt WebEngine (needs a display: run it
# inside scripts/with-test-services, which starts Xvfb).
nimbrel_add_bench(bench_sellercenter SOURCES ${CMAKE_CURRENT_LIST_DIR}/sellercenter_read_orders.cpp
  LIBS nimbrel_sellercenter nimbrel_fakes Qt6::Test)
target_include_directories(bench_sellercenter PRIVATE ${CMAKE_SOURCE_DIR}/tests)
