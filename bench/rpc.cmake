# bench_rpc: 1,000 get_metadata calls through the client against the same
# requests from the curl tool on the same TLS suite, both to an in-process
# emulator. Run by hand.
add_executable(bench_rpc ${CMAKE_CURRENT_LIST_DIR}/rpc_bench.cpp)
target_link_libraries(bench_rpc PRIVATE wf_settings wf_client_core wf_bench_emulator)
