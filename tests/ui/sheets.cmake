# Tests of the transfer queue, the QR code view and the sign-in sheet. The
# sign-in and transfer tests join once the pieces they build on exist.
wf_add_qtest(tst_qrcodeview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qrcodeview.cpp LIBS wf_ui_sheets)

if(TARGET wf_codeserver AND TARGET wf_client_auth AND TARGET wf_model)
  wf_add_qtest(tst_loginpanel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loginpanel.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sheet_http.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sheet_http.h
    LIBS wf_ui_sheets)

  # Renders the sign-in sheet to PNG files for a look by eye; not a test.
  add_executable(wf-sheet-shots ${CMAKE_CURRENT_LIST_DIR}/sheet_shots.cpp)
  target_link_libraries(wf-sheet-shots PRIVATE wf_qt_settings wf_ui_sheets)
endif()

if(TARGET wf_worker AND TARGET wf_emulator
   AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tst_transfer.cpp)
  wf_add_qtest(tst_transfer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transfer.cpp
    LIBS wf_ui_sheets wf_emulator)
endif()
