# wf_ui_sheets: the transfer queue on the window (the queue's rules are
# worker/'s; here its name-conflict question), the QR code view and the
# sign-in sheet.
add_library(wf_ui_sheets STATIC
    ${CMAKE_CURRENT_LIST_DIR}/WFQRCodeView.h
    ${CMAKE_CURRENT_LIST_DIR}/WFQRCodeView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFSheetSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/WFSheetSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFLoginPanel.h
    ${CMAKE_CURRENT_LIST_DIR}/WFLoginPanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFTransfer.h
    ${CMAKE_CURRENT_LIST_DIR}/WFTransfer.cpp)
target_link_libraries(wf_ui_sheets
    PUBLIC wf_worker wf_codeserver wf_client wf_model wf_ui_parts Qt6::Widgets
           PkgConfig::QRCODEGEN wf_qt_settings)
