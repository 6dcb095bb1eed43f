# Tests of the mechanisms of the transfer engine: the two reasons of a 429,
# the shared access token, the libcurl share, ranged parts, concurrent and
# batched uploads, and the rate limiter. Against the emulator.
wf_add_gtest(wf_engine_test
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_common.h
                     ${CMAKE_CURRENT_LIST_DIR}/engine_contention.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/engine_token_share.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/engine_rate.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/engine_parts.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/engine_batch.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/engine_share.cpp
             LIBS wf_client_files wf_emulator wf_test_support wf_test_main)
