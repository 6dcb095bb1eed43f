# wf_ui_parts: window pieces that build themselves and report through
# signals, for the controller to place and wire: the transfers panel and its
# model (over the transfer queue's rows), the preferences dialog, the desktop notifier, the path bar, the text
# viewer window, the About dialog, the desktop's applications with the
# Open With question, and the colours that stay legible on any palette. They
# decide nothing about the service.
add_library(wf_ui_parts STATIC
    ${CMAKE_CURRENT_LIST_DIR}/WFTransferListModel.h
    ${CMAKE_CURRENT_LIST_DIR}/WFTransferListModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFTransferPanel.h
    ${CMAKE_CURRENT_LIST_DIR}/WFTransferPanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFPreferencesDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/WFPreferencesDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFNotifier.h
    ${CMAKE_CURRENT_LIST_DIR}/WFNotifier.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFPathBar.h
    ${CMAKE_CURRENT_LIST_DIR}/WFPathBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFTextWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/WFTextWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFAboutDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/WFAboutDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFDesktopApps.h
    ${CMAKE_CURRENT_LIST_DIR}/WFDesktopApps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFOpenWithDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/WFOpenWithDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFColors.h
    ${CMAKE_CURRENT_LIST_DIR}/WFColors.cpp)
# The About dialog calls the libraries' own version functions; wf_client
# brings them (its headers are not used here). qrcodegen and libsecret have
# no such call: the versions of the packages found for the build stand in.
wf_export_headers(wf_ui_parts ui)
target_link_libraries(wf_ui_parts PUBLIC wf_model wf_worker wf_qt_settings Qt6::Widgets Qt6::DBus
                                  PRIVATE wf_client PkgConfig::UTF8PROC)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/WFAboutDialog.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    WF_PROGRAM_VERSION="${PROJECT_VERSION}"
    WF_QRCODEGEN_VERSION="${QRCODEGEN_VERSION}"
    WF_LIBSECRET_VERSION="${LIBSECRET_VERSION}")
