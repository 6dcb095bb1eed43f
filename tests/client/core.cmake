# Tests of the client core. The network tests run against the emulator over
# HTTPS on loopback.
wf_add_gtest(core_pure_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_pure_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/core_result_test.cpp
    LIBS wf_client_core wf_client_testing)

# The answer parsers: replayed over seeds and mutations in every build; a
# real libFuzzer binary when the compiler is clang
# (run: bin/fuzz_core_answers -max_total_time=60).
wf_add_gtest(fuzz_core_replay
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_core_replay.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fuzz_core_answers.cpp
    LIBS wf_client_core)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_core_answers ${CMAKE_CURRENT_LIST_DIR}/fuzz_core_answers.cpp)
  target_compile_options(fuzz_core_answers PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_core_answers PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_core_answers PRIVATE wf_settings wf_client_core)
endif()

  wf_add_gtest(core_net_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_fixture.h
              ${CMAKE_CURRENT_LIST_DIR}/core_engine_net_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/core_rpc_net_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/core_abort_net_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/core_gate_net_test.cpp
      LIBS wf_client_core wf_test_support wf_emulator wf_test_main)
