# wf_ui_sheets: the transfer queue, the QR code view and the sign-in sheet.
# The parts that build on the worker and the sign-in pieces join the library
# as soon as those targets exist in the tree.
add_library(wf_ui_sheets STATIC
    ${CMAKE_CURRENT_LIST_DIR}/WFQRCodeView.h
    ${CMAKE_CURRENT_LIST_DIR}/WFQRCodeView.cpp)
target_link_libraries(wf_ui_sheets PUBLIC wf_qt_settings Qt6::Widgets PkgConfig::QRCODEGEN)
