nimbrel_add_bench(bench_history SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_store.cpp LIBS nimbrel_printing_history nimbrel_live SQLite::SQLite3)
# The window's words for the stored texts, for its searches in the merchant's language.
target_compile_definitions(bench_history PRIVATE NIMBREL_CATALOG_DIR="${CMAKE_SOURCE_DIR}/resources/localization")
