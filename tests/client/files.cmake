# Tests of listing, content hash, download and upload.
if(TARGET wf_client_files)
  wf_add_gtest(wf_files_hash_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_hash.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/files_hash_ring.cpp
               LIBS wf_client_files OpenSSL::Crypto)
  # Against the emulator; built once the emulator and the test support exist.
  if(TARGET wf_emulator AND TARGET wf_test_support AND TARGET wf_test_main)
    wf_add_gtest(wf_files_test
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_list.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_download.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_download_place.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_upload.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_upload_finish.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/files_retry.cpp
                 LIBS wf_client_files wf_emulator wf_test_support wf_test_main)
    wf_add_gtest(wf_files_soak_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_soak.cpp
                 LIBS wf_client_files wf_emulator wf_test_support wf_test_main)
  endif()
endif()
