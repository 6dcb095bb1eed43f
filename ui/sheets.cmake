# wf_ui_sheets: the transfer queue, the QR code view and the sign-in sheet.
# The parts that build on the worker and the sign-in pieces join the library
# once those targets exist in the tree, so the tree configures at every step.
add_library(wf_ui_sheets STATIC
    ${CMAKE_CURRENT_LIST_DIR}/WFQRCodeView.h
    ${CMAKE_CURRENT_LIST_DIR}/WFQRCodeView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFSheetSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/WFSheetSupport.cpp)
target_link_libraries(wf_ui_sheets PUBLIC wf_qt_settings Qt6::Widgets PkgConfig::QRCODEGEN)

if(TARGET wf_codeserver AND TARGET wf_client_auth AND TARGET wf_model)
  set(WF_UI_SHEETS_LOGIN ON)
  target_sources(wf_ui_sheets PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}/WFLoginPanel.h
      ${CMAKE_CURRENT_LIST_DIR}/WFLoginPanel.cpp)
  target_link_libraries(wf_ui_sheets PUBLIC wf_codeserver wf_client wf_model)
else()
  set(WF_UI_SHEETS_LOGIN OFF)
endif()

if(TARGET wf_worker)
  set(WF_UI_SHEETS_TRANSFER ON)
  target_sources(wf_ui_sheets PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}/WFTransfer.h
      ${CMAKE_CURRENT_LIST_DIR}/WFTransfer.cpp)
  target_link_libraries(wf_ui_sheets PUBLIC wf_worker wf_client wf_model)
else()
  set(WF_UI_SHEETS_TRANSFER OFF)
endif()
