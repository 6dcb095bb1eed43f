# Hand-off benchmark: the phone's requests to the hand-off server under a
# slowloris from another loopback address, against a quiet server. Built,
# never run by CTest.
add_executable(wf_bench_handoff ${CMAKE_CURRENT_LIST_DIR}/handoff_bench.cpp)
target_link_libraries(wf_bench_handoff PRIVATE wf_settings wf_codeserver wf_bench_support)
