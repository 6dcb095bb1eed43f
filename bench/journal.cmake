# Journal benchmark: what an update, a durable write and an open of the
# journal of transfers cost with many entries, against the bare atomic write
# of the same bytes. Built, never run by CTest.
add_executable(wf_bench_journal ${CMAKE_CURRENT_LIST_DIR}/journal_bench.cpp)
target_link_libraries(wf_bench_journal PRIVATE wf_worker wf_qt_settings wf_bench_support)
