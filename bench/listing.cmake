# Listing benchmark: a folder of 100,000 entries from the emulator through the
# worker into entries, against the bare client listing; memory per entry; the
# name sort. Never run by CTest.
add_executable(wf_bench_listing ${CMAKE_CURRENT_LIST_DIR}/listing_bench.cpp)
target_link_libraries(wf_bench_listing PRIVATE wf_worker wf_emulator wf_qt_settings
                                               wf_bench_support)
