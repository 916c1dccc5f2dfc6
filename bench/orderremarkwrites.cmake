# Remark writes through the application's executor and the real page script in Qt WebEngine, with a
# seller-centre double that answers at once (needs a display: run it inside
# scripts/with-test-services, which starts Xvfb).
nimbrel_add_bench(bench_orderremarkwrites SOURCES ${CMAKE_CURRENT_LIST_DIR}/orderremark_writes.cpp
  LIBS nimbrel_sellercenter nimbrel_fakes Qt6::Test)
target_include_directories(bench_orderremarkwrites PRIVATE ${CMAKE_SOURCE_DIR}/tests)
