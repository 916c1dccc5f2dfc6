nimbrel_add_bench(bench_shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_route_switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_translation.cpp
  LIBS nimbrel_ui nimbrel_uiplugin Qt6::Quick Qt6::QuickControls2)
