# Transfer benchmarks: download and upload through the client next to curl
# references on the same TLS suite, peak memory for a small and a large file,
# and the content hasher next to `openssl speed sha256`. Built, never run by
# CTest.
add_executable(wf_bench_hash ${CMAKE_CURRENT_LIST_DIR}/transfer_hash.cpp)
target_link_libraries(wf_bench_hash PRIVATE wf_settings wf_client_files wf_bench_support)
add_executable(wf_bench_transfer ${CMAKE_CURRENT_LIST_DIR}/transfer_main.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/transfer_reference.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/transfer_lanes.cpp)
target_link_libraries(wf_bench_transfer PRIVATE wf_qt_settings wf_client_files wf_emulator wf_worker
                                                wf_bench_support)
