# Peer benchmark: the client through its transfer engine against rclone
# (through the loopback CONNECT proxy) and the curl tool, 100 small files at
# 40 ms, a large file under a per-connection cap, both on loopback, and its
# peak memory. Built, never run by CTest.
add_executable(wf_bench_peer ${CMAKE_CURRENT_LIST_DIR}/peer_main.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/peer_bench.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/peer_client.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/peer_rclone.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/peer_report.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/transfer_reference.cpp)
target_link_libraries(wf_bench_peer PRIVATE wf_qt_settings wf_worker wf_bench_emulator
                                            wf_bench_proxy cjson)
