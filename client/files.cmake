# wf_client_files: listing and metadata, content hash, download, upload.
  add_library(wf_client_files STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dbx_hash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_transfer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_download.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_upload.cpp)
  target_link_libraries(wf_client_files PUBLIC wf_client_core PkgConfig::UTF8PROC OpenSSL::Crypto
                                        PRIVATE wf_settings cjson)
