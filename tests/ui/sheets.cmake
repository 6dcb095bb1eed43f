# Tests of the transfer queue, the QR code view and the sign-in sheet.
wf_add_qtest(tst_qrcodeview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qrcodeview.cpp LIBS wf_ui_sheets)

wf_add_qtest(tst_loginpanel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loginpanel.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sheet_http.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sheet_http.h
  LIBS wf_ui_sheets)

# The real transfer lanes against the service emulator on loopback; folders
# both ways in a program of their own, with the same fixture.
add_library(wf_transfer_test_fixture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/transfer_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/transfer_fixture.cpp)
target_link_libraries(wf_transfer_test_fixture PUBLIC wf_qt_settings wf_test_headers wf_ui_sheets
                                                      wf_emulator wf_client_testing Qt6::Test)
wf_add_qtest(tst_transfer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transfer.cpp
  LIBS wf_transfer_test_fixture)
wf_add_qtest(tst_transfer_tree
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transfer_tree.cpp
  LIBS wf_transfer_test_fixture)

