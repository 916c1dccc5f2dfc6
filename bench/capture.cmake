nimbrel_add_bench(bench_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_push_decode.cpp LIBS nimbrel_capture nimbrel_fakes)
nimbrel_add_bench(bench_capture_facebook SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_facebook_packets.cpp
  LIBS nimbrel_capture nimbrel_fakes)
