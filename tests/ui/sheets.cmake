# Tests of the transfer queue, the QR code view and the sign-in sheet.
wf_add_qtest(tst_qrcodeview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qrcodeview.cpp LIBS wf_ui_sheets)

wf_add_qtest(tst_loginpanel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loginpanel.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sheet_http.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sheet_http.h
  LIBS wf_ui_sheets)

# The transfer queue's question on the window, over the real lanes against
# the service emulator on loopback (the queue's rules are tests/worker's).
add_library(wf_transfer_test_fixture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/transfer_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/transfer_fixture.cpp)
target_link_libraries(wf_transfer_test_fixture PUBLIC wf_qt_settings wf_test_headers wf_ui_sheets
                                                      wf_emulator wf_client_testing Qt6::Test)
wf_add_qtest(tst_transfer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transfer.cpp
  LIBS wf_transfer_test_fixture)

