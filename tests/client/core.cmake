# Tests of the client core. The network tests run against the emulator over
# HTTPS on loopback; they are added once the emulator and the test support
# library exist.
wf_add_gtest(core_pure_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_pure_test.cpp
    LIBS wf_client_core)
if(TARGET wf_emulator AND TARGET wf_test_support AND TARGET wf_test_main)
  wf_add_gtest(core_net_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_fixture.h
              ${CMAKE_CURRENT_LIST_DIR}/core_engine_net_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/core_rpc_net_test.cpp
      LIBS wf_client_core wf_test_support wf_emulator wf_test_main)
endif()
