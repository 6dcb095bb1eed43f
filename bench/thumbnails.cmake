# Thumbnail benchmark: the icon view over 500 photos at 40 ms through the
# emulator's shaper: the first screen of thumbnails after the listing, the
# longest main-thread stall while the grid is scrolled, the memory of the
# photos. Built, never run by CTest.
add_executable(wf_bench_thumbnails ${CMAKE_CURRENT_LIST_DIR}/thumbnails_bench.cpp)
target_link_libraries(wf_bench_thumbnails PRIVATE wf_ui wf_qt_settings wf_bench_emulator cjson)
