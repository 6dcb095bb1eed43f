# wf_client_auth: PKCE authorization (OpenSSL's generator, digest and Base64)
# and the credential store on the Secret Service (libsecret). No Qt.
add_library(wf_client_auth STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dbx_auth.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_auth.cpp
    ${CMAKE_CURRENT_LIST_DIR}/token_store.h
    ${CMAKE_CURRENT_LIST_DIR}/token_store_internal.h
    ${CMAKE_CURRENT_LIST_DIR}/token_store.cpp)
target_link_libraries(wf_client_auth
    PUBLIC wf_client_core OpenSSL::Crypto
    PRIVATE wf_settings PkgConfig::LIBSECRET cjson)
