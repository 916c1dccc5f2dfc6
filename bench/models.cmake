nimbrel_add_bench(bench_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/models_decoding.cpp ${CMAKE_CURRENT_LIST_DIR}/models_keywords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models_json.cpp
  LIBS nimbrel_models)
