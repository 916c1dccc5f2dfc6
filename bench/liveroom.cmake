nimbrel_add_bench(bench_liveroom SOURCES ${CMAKE_CURRENT_LIST_DIR}/liveroom_comment_list.cpp LIBS nimbrel_ui nimbrel_uiplugin Qt6::Quick Qt6::QuickControls2)
# The recording printer of the tests.
target_include_directories(bench_liveroom PRIVATE ${CMAKE_SOURCE_DIR}/tests)
