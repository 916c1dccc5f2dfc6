nimbrel_add_bench(bench_updates SOURCES ${CMAKE_CURRENT_LIST_DIR}/updates_package.cpp
  LIBS nimbrel_updates nimbrel_fakes)
