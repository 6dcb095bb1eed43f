# Small-files benchmark: 100 files of 1 to 64 KiB downloaded and uploaded one
# by one through the client, against the curl tool making the same requests
# over kept connections on the same TLS suite. Built, never run by CTest.
add_executable(wf_bench_small_files ${CMAKE_CURRENT_LIST_DIR}/small_files_bench.cpp)
target_link_libraries(wf_bench_small_files PRIVATE wf_settings wf_client_files wf_bench_emulator)
