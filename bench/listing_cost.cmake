# wf_bench_listing_cost: the emulator's cost per listed entry, a folder of
# 100,000 entries against one of 1,000, through the bare client. Run by hand.
if(TARGET wf_emulator)
  add_executable(wf_bench_listing_cost ${CMAKE_CURRENT_LIST_DIR}/listing_cost_bench.cpp)
  target_link_libraries(wf_bench_listing_cost PRIVATE wf_settings wf_client wf_client_testing
                                                      wf_bench_emulator)
endif()
