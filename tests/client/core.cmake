# Tests of the client core. The network tests run against the emulator over
# HTTPS on loopback; they are added once the emulator and the test support
# library exist.
wf_add_gtest(core_pure_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_pure_test.cpp
    LIBS wf_client_core)
