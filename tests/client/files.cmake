# Tests of listing, content hash, download and upload, thumbnails and previews.
  # The readers of listing pages, item metadata and thumbnail batches: their
  # fuzz targets built with the normal compiler and replayed over their
  # corpora (scripts/fuzz-client runs the libFuzzer builds).
  foreach(target list_page meta thumb_batch)
    add_executable(client_fuzz_${target}_replay
        ${CMAKE_CURRENT_LIST_DIR}/fuzz_${target}.cpp
        ${CMAKE_SOURCE_DIR}/tests/codeserver/fuzz_replay.cpp)
    target_link_libraries(client_fuzz_${target}_replay PRIVATE wf_settings wf_client_files
                                                               wf_test_headers)
    add_test(NAME client_fuzz_${target}_replay
        COMMAND client_fuzz_${target}_replay ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
    set_tests_properties(client_fuzz_${target}_replay PROPERTIES TIMEOUT 120
        ENVIRONMENT "${WF_TEST_ENV}")
  endforeach()
  wf_add_gtest(wf_files_hash_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_hash.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/files_hash_ring.cpp
               LIBS wf_client_files OpenSSL::Crypto)
  # Against the emulator.
    wf_add_gtest(wf_files_test
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_list.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_download.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_download_place.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_download_known.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_upload.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_upload_finish.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_retry.cpp
                 LIBS wf_client_files wf_emulator wf_test_support wf_test_main)
    wf_add_gtest(wf_ops_test
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/ops_common.h
                         ${CMAKE_CURRENT_LIST_DIR}/ops_relocate.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/ops_search.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/ops_changes.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/ops_list_loops.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/ops_account.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/ops_revisions.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/ops_sharing.cpp
                 LIBS wf_client_files wf_emulator wf_test_support wf_test_main)
    wf_add_gtest(wf_preview_test
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_common.h
                         ${CMAKE_CURRENT_LIST_DIR}/preview_batch.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/preview_fetch.cpp
                 LIBS wf_client_files wf_emulator wf_test_support wf_test_main OpenSSL::Crypto)
    wf_add_gtest(wf_files_soak_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_soak.cpp
                 LIBS wf_client_files wf_emulator wf_test_support wf_test_main)
