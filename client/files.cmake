# wf_client_files: listing and metadata, content hash, download, upload,
# thumbnails and previews.
  add_library(wf_client_files STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dbx_list.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_transfer.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_files_internal.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_hash.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_hash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_hash_ring.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_hash_ring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_transfer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_download.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_download_internal.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_part_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_local_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_upload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_parts.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_parts_internal.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_parts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_concurrent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_batch.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_batch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_relocate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_changes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_account.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_revisions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_sharing.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_sharing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_preview.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_preview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_thumb_read.cpp)
  target_link_libraries(wf_client_files PUBLIC wf_client_core PkgConfig::UTF8PROC OpenSSL::Crypto
                                        PRIVATE wf_settings cjson)
  # wf_client_testing: the setters of the seam slots (dbx_testing.h), for
  # tests and benchmarks; the program never links it.
  add_library(wf_client_testing STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dbx_testing.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_testing.cpp)
  target_link_libraries(wf_client_testing PUBLIC wf_client_files PRIVATE wf_settings)
