# Tests of the transfer queue, the QR code view and the sign-in sheet.
wf_add_qtest(tst_qrcodeview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qrcodeview.cpp LIBS wf_ui_sheets)

wf_add_qtest(tst_loginpanel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loginpanel.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sheet_http.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sheet_http.h
  LIBS wf_ui_sheets)

# The real transfer lanes against the service emulator on loopback.
wf_add_qtest(tst_transfer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transfer.cpp
  LIBS wf_ui_sheets wf_emulator wf_client_testing)
