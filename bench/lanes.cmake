# Lanes benchmark: 100 small files downloaded and uploaded through the
# transfer lanes with 1, 3 and 8 lanes over the emulator's network shaper,
# against curl one request after another. Built, never run by CTest.
add_executable(wf_bench_lanes ${CMAKE_CURRENT_LIST_DIR}/lanes_bench.cpp)
target_link_libraries(wf_bench_lanes PRIVATE wf_worker wf_qt_settings wf_bench_emulator)
