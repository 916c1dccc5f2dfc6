nimbrel_add_bench(bench_shopee_poll SOURCES ${CMAKE_CURRENT_LIST_DIR}/shopee_chat_poll.cpp LIBS nimbrel_capture nimbrel_fakes)
