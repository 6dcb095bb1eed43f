# Tests of the transfer queue, the QR code view and the sign-in sheet.
wf_add_qtest(tst_qrcodeview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qrcodeview.cpp LIBS wf_ui_sheets)
