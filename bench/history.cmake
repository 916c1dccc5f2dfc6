nimbrel_add_bench(bench_history SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_store.cpp LIBS nimbrel_printing_history nimbrel_live SQLite::SQLite3)
