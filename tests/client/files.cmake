# Tests of listing, content hash, download and upload.
if(TARGET wf_client_files)
  wf_add_gtest(wf_files_hash_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_hash.cpp
               LIBS wf_client_files OpenSSL::Crypto)
endif()
