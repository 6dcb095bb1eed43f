# Tests of listing, content hash, download and upload.
  wf_add_gtest(wf_files_hash_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_hash.cpp
               LIBS wf_client_files OpenSSL::Crypto)
  # Against the emulator.
    wf_add_gtest(wf_files_test
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_list.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_download.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_upload.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_retry.cpp
                 LIBS wf_client_files wf_emulator wf_test_support wf_test_main)
    wf_add_gtest(wf_files_soak_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_soak.cpp
                 LIBS wf_client_files wf_emulator wf_test_support wf_test_main)
