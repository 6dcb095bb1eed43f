# wf_ui: the window side of the program: the composition root and the
# objects that own the window's state (commands, status line, sheets,
# session, folder view, transfers presenter, runs, dialogs, the item
# commands and their Properties windows), the file table
# and its rows, the icon view, the thumbnails and the quick preview, the
# window, its widgets and drawn icons, and the drag
# protocols. The app and the window tests link it.
pkg_check_modules(XCB IMPORTED_TARGET xcb)

qt_add_library(wf_ui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/WFController.h
    ${CMAKE_CURRENT_LIST_DIR}/WFController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFWindowContext.h
    ${CMAKE_CURRENT_LIST_DIR}/WFCommands.h
    ${CMAKE_CURRENT_LIST_DIR}/WFCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/WFWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFStatusLine.h
    ${CMAKE_CURRENT_LIST_DIR}/WFStatusLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFSheets.h
    ${CMAKE_CURRENT_LIST_DIR}/WFSheets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFSession.h
    ${CMAKE_CURRENT_LIST_DIR}/WFSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFFolderView.h
    ${CMAKE_CURRENT_LIST_DIR}/WFFolderView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFTransfersPresenter.h
    ${CMAKE_CURRENT_LIST_DIR}/WFTransfersPresenter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFChooser.h
    ${CMAKE_CURRENT_LIST_DIR}/WFChooser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFDialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/WFDialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFRuns.h
    ${CMAKE_CURRENT_LIST_DIR}/WFRuns.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFDeleteRun.h
    ${CMAKE_CURRENT_LIST_DIR}/WFDeleteRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFOpenRun.h
    ${CMAKE_CURRENT_LIST_DIR}/WFOpenRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFEditRuns.h
    ${CMAKE_CURRENT_LIST_DIR}/WFEditRuns.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFMoves.h
    ${CMAKE_CURRENT_LIST_DIR}/WFMoves.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFOpenCache.h
    ${CMAKE_CURRENT_LIST_DIR}/WFOpenCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFEditRun.h
    ${CMAKE_CURRENT_LIST_DIR}/WFEditRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFSaveBack.h
    ${CMAKE_CURRENT_LIST_DIR}/WFSaveBack.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFEditCopies.h
    ${CMAKE_CURRENT_LIST_DIR}/WFEditCopies.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFRelocation.h
    ${CMAKE_CURRENT_LIST_DIR}/WFRelocation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFItemCommands.h
    ${CMAKE_CURRENT_LIST_DIR}/WFItemCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFPropertiesWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/WFPropertiesWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFVersionsTab.h
    ${CMAKE_CURRENT_LIST_DIR}/WFVersionsTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFLinksTab.h
    ${CMAKE_CURRENT_LIST_DIR}/WFLinksTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFTableModel.h
    ${CMAKE_CURRENT_LIST_DIR}/WFTableModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFTable.h
    ${CMAKE_CURRENT_LIST_DIR}/WFTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFIconView.h
    ${CMAKE_CURRENT_LIST_DIR}/WFIconView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFThumbnails.h
    ${CMAKE_CURRENT_LIST_DIR}/WFThumbnails.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFQuickPreview.h
    ${CMAKE_CURRENT_LIST_DIR}/WFQuickPreview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFWindowWidgets.h
    ${CMAKE_CURRENT_LIST_DIR}/WFWindowWidgets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFToolbarIcons.h
    ${CMAKE_CURRENT_LIST_DIR}/WFToolbarIcons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFFileIcons.h
    ${CMAKE_CURRENT_LIST_DIR}/WFFileIcons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFDesktop.h
    ${CMAKE_CURRENT_LIST_DIR}/WFDesktop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFFileManager.h
    ${CMAKE_CURRENT_LIST_DIR}/WFFileManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFDragOut.h
    ${CMAKE_CURRENT_LIST_DIR}/WFDragOut.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFX11Clock.h
    ${CMAKE_CURRENT_LIST_DIR}/WFX11Clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WFXcb.h)
qt_add_resources(wf_ui wf_ui_icons
    PREFIX /wf
    BASE ${CMAKE_CURRENT_LIST_DIR}
    FILES ${CMAKE_CURRENT_LIST_DIR}/icons/file.png ${CMAKE_CURRENT_LIST_DIR}/icons/file@2x.png
          ${CMAKE_CURRENT_LIST_DIR}/icons/folder.png ${CMAKE_CURRENT_LIST_DIR}/icons/folder@2x.png)
target_link_libraries(wf_ui PUBLIC wf_qt_settings wf_ui_sheets wf_ui_parts wf_worker Qt6::Widgets Qt6::DBus)
if(XCB_FOUND)
  target_link_libraries(wf_ui PRIVATE PkgConfig::XCB)
  target_compile_definitions(wf_ui PRIVATE WF_HAVE_XCB)
else()
  message(WARNING "xcb (libxcb1-dev) not found: files dragged out of the window cannot be "
                  "dropped on X11 file managers, and the X11 drag test is not built")
endif()
