# wf_client_core: client context, request engine, result codes, RPC/content/
# token calls, text encoders, origins, sleep seam. No Qt.
add_library(wf_client_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dbx.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_internal.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_seams.h
    ${CMAKE_CURRENT_LIST_DIR}/dbx_result.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_answer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_abort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_gate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_contention.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_token_share.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_rate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_share.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_call.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbx_encode.cpp)
target_link_libraries(wf_client_core
    PUBLIC CURL::libcurl OpenSSL::SSL OpenSSL::Crypto cjson wf_settings)
# Build-time service settings; only this library's sources see them.
target_compile_definitions(wf_client_core PRIVATE
    "WF_DEFAULT_API_ORIGIN=\"${WF_API_ORIGIN}\""
    "WF_DEFAULT_CONTENT_ORIGIN=\"${WF_CONTENT_ORIGIN}\""
    "WF_DEFAULT_AUTH_ORIGIN=\"${WF_AUTH_ORIGIN}\""
    "WF_DEFAULT_NOTIFY_ORIGIN=\"${WF_NOTIFY_ORIGIN}\""
    "WF_DEFAULT_APP_KEY=\"${WF_APP_KEY}\""
    "WF_CLIENT_VERSION=\"${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}\"")
