nimbrel_add_bench(bench_livememory SOURCES ${CMAKE_CURRENT_LIST_DIR}/livememory_long_live.cpp
  LIBS nimbrel_livesession nimbrel_livewiring nimbrel_fakes nimbrel_test_fixtures Qt6::Gui)
