# wf_bench_support: samples with min and median, child processes, and the TLS
# suite probe that pins every curl reference to the client's cipher.
add_library(wf_bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/bench_support.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/bench_support.h)
target_link_libraries(wf_bench_support PUBLIC wf_settings wf_client_core wf_client_testing)
wf_export_headers(wf_bench_support bench)
# wf_bench_emulator: the in-process emulator of the benchmarks, and the set of
# small files they move.
add_library(wf_bench_emulator STATIC ${CMAKE_CURRENT_LIST_DIR}/bench_emulator.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/bench_emulator.h)
target_link_libraries(wf_bench_emulator PUBLIC wf_bench_support wf_emulator)
# wf_bench_proxy: the loopback CONNECT proxy through which a peer that knows
# only the service's host names reaches the emulator. POSIX only, so that its
# test links nothing else.
add_library(wf_bench_proxy STATIC ${CMAKE_CURRENT_LIST_DIR}/connect_proxy.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/connect_proxy.h)
target_link_libraries(wf_bench_proxy PUBLIC wf_settings Threads::Threads)
wf_export_headers(wf_bench_proxy bench)
