# Table benchmark: a folder of 100,000 entries in the real table view
# (offscreen): model reset, sort by each column, a scroll from top to bottom.
# Prints its figures; never run by CTest.
add_executable(bench_table ${CMAKE_CURRENT_LIST_DIR}/table_bench.cpp)
target_link_libraries(bench_table PRIVATE wf_ui wf_qt_settings wf_bench_support)
