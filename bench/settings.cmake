nimbrel_add_bench(bench_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_rooms_and_chips.cpp
  LIBS nimbrel_ui nimbrel_fakes)
target_include_directories(bench_settings PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
