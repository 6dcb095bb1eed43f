# Tests of the window side: the controller with the real worker against an
# emulator, the window, menus and toolbar, and the drag protocols.
  add_library(wf_window_test_support STATIC
      ${CMAKE_CURRENT_LIST_DIR}/window_support.h
      ${CMAKE_CURRENT_LIST_DIR}/window_support.cpp)
  target_link_libraries(wf_window_test_support PUBLIC wf_ui wf_emulator wf_client_testing
                                                      wf_qt_settings wf_test_headers Qt6::Test)

  wf_add_qtest(tst_controller
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_controller.cpp
    LIBS wf_window_test_support)

  wf_add_qtest(tst_window
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_window.cpp
    LIBS wf_window_test_support)

  wf_add_qtest(tst_selection
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_selection.cpp
    LIBS wf_window_test_support)

  # Transfers beside browsing: the panel, folders, parallel lanes, quitting.
  wf_add_qtest(tst_transfers
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transfers.cpp
    LIBS wf_window_test_support)

  # Transfers that go on after the program ends: paused rows from the
  # journal, leftovers, Pause and Quit.
  wf_add_qtest(tst_resume
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_resume.cpp
    LIBS wf_window_test_support)

  # Rename, move, copy, delete of folders, open, the context menu.
  wf_add_qtest(tst_browse
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_browse.cpp
    LIBS wf_window_test_support)

  # Edit and Open With: the copies, the save back as updates, conflicted
  # copies, and the questions of Quit and Disconnect.
  wf_add_qtest(tst_edit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_edit.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_dirs.h
    LIBS wf_window_test_support)

  # History, path bar, filter, search, live updates, the account line.
  wf_add_qtest(tst_navigate
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_navigate.cpp
    LIBS wf_window_test_support wf_emu_http_client)

  # The matches of a search as a step of the way; the status line's count
  # and messages.
  wf_add_qtest(tst_search
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_search.cpp
    LIBS wf_window_test_support wf_emu_http_client)

  # Rows changed in place, counted in the emulator's request log.
  wf_add_qtest(tst_inplace
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_inplace.cpp
    LIBS wf_window_test_support)

  # Accessible names, mnemonics, rows read out, palettes; and once more at a
  # scale of 2 for the pictures drawn for it.
  wf_add_qtest(tst_access
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_access.cpp
    LIBS wf_window_test_support)
  add_test(NAME tst_access_scale2 COMMAND tst_access sharpAtScaleTwo)
  set_tests_properties(tst_access_scale2 PROPERTIES TIMEOUT 300
                                                    ENVIRONMENT "${WF_TEST_ENV};QT_SCALE_FACTOR=2")

  # A file manager's keys and habits: Home, End, type-ahead, Tab, F2, the
  # choosers, Show in Folder.
  wf_add_qtest(tst_keys
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keys.cpp
    LIBS wf_window_test_support)

  # The icon view and the thumbnails (requests read in the emulator's log),
  # and the quick preview.
  wf_add_qtest(tst_thumbnails
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_thumbnails.cpp
    LIBS wf_window_test_support)
  wf_add_qtest(tst_quickpreview
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quickpreview.cpp
    LIBS wf_window_test_support)

  # Properties, versions and shared links of an item; deleted files.
  wf_add_qtest(tst_items
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_items.cpp ${CMAKE_CURRENT_LIST_DIR}/items_support.h
    LIBS wf_window_test_support)
  wf_add_qtest(tst_deleted
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_deleted.cpp ${CMAKE_CURRENT_LIST_DIR}/items_support.h
    LIBS wf_window_test_support)

  # The commands' table and enabling rule on their own.
  wf_add_qtest(tst_commands
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commands.cpp
    LIBS wf_ui Qt6::Test)

  # The cache folder of opened files on its own.
  wf_add_qtest(tst_opencache
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_opencache.cpp
    LIBS wf_ui)

  # The thumbnails' and the quick preview's rules on their own.
  wf_add_qtest(tst_thumbnailparts
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_thumbnailparts.cpp
    LIBS wf_ui Qt6::Test)

  # The table model on its own, under QAbstractItemModelTester.
  wf_add_qtest(tst_tablemodel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tablemodel.cpp
    LIBS wf_ui Qt6::Test)

  # The drag protocols need a session bus: run inside a throw-away D-Bus
  # session (the keyring wrapper provides one).
  add_executable(tst_dragout ${CMAKE_CURRENT_LIST_DIR}/tst_dragout.cpp)
  target_link_libraries(tst_dragout PRIVATE wf_qt_settings wf_window_test_support Qt6::Test)
  add_test(NAME tst_dragout COMMAND sh ${WF_WITH_KEYRING} $<TARGET_FILE:tst_dragout>)
  set_tests_properties(tst_dragout PROPERTIES TIMEOUT 300 ENVIRONMENT "${WF_TEST_ENV}")

  # Show in Folder: on a private session bus with a fake file manager (the
  # keyring wrapper starts the bus), and again with no bus at all.
  add_executable(tst_showinfolder ${CMAKE_CURRENT_LIST_DIR}/tst_showinfolder.cpp)
  target_link_libraries(tst_showinfolder PRIVATE wf_qt_settings wf_ui Qt6::Test)
  add_test(NAME tst_showinfolder COMMAND sh ${WF_WITH_KEYRING} $<TARGET_FILE:tst_showinfolder>)
  add_test(NAME tst_showinfolder_nobus COMMAND tst_showinfolder noBusOpensTheFolders)
  set_tests_properties(tst_showinfolder PROPERTIES TIMEOUT 120 ENVIRONMENT "${WF_TEST_ENV}")
  set_tests_properties(tst_showinfolder_nobus PROPERTIES TIMEOUT 120
      ENVIRONMENT "${WF_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/wf-no-bus;DISPLAY=")

  pkg_check_modules(WF_TEST_XCB IMPORTED_TARGET xcb)
  if(WF_TEST_XCB_FOUND)
    # The X11 clock guard on events built in memory: no X server needed.
    wf_add_qtest(tst_x11clock
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_x11clock.cpp
      LIBS wf_ui PkgConfig::WF_TEST_XCB)
  endif()

  # XDS end to end: a real drag on a virtual X server (skips itself when the
  # X platform or xdotool is missing).
  find_program(WF_XVFB_RUN xvfb-run)
  if(WF_TEST_XCB_FOUND AND WF_XVFB_RUN)
    add_executable(tst_xds_x11 ${CMAKE_CURRENT_LIST_DIR}/tst_xds_x11.cpp)
    target_link_libraries(tst_xds_x11 PRIVATE wf_qt_settings wf_window_test_support Qt6::Test
                                              PkgConfig::WF_TEST_XCB)
    # Each run has an X server of its own. The cases without the clock guard
    # run one per process: what they do to Qt's clock cannot be undone.
    foreach(run IN ITEMS "tst_xds_x11;;"
                         "tst_xds_x11_takeback;WF_TEST_NO_CLOCK_GUARD=1;selectionTakenBackWithoutGuard"
                         "tst_xds_x11_refused;WF_TEST_NO_CLOCK_GUARD=1;refusedDragSaysSo")
      list(GET run 0 name)
      list(GET run 1 mode)
      list(GET run 2 cases)
      add_test(NAME ${name}
               COMMAND sh ${WF_WITH_KEYRING} ${WF_XVFB_RUN} -a -s "-screen 0 1280x800x24"
                       env QT_QPA_PLATFORM=xcb ${mode}
                       # libxkbcommon-x11 reads its atom names with strndup past
                       # their end, which the strict string check reports.
                       ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
                       $<TARGET_FILE:tst_xds_x11> ${cases})
      # xvfb-run -a picks its display number by looking for a free one, so
      # two runs starting together can pick the same; they take turns.
      set_tests_properties(${name} PROPERTIES TIMEOUT 120 ENVIRONMENT "${WF_TEST_ENV}"
                                              RESOURCE_LOCK wf_xvfb_run)
    endforeach()
  else()
    message(WARNING "xcb or xvfb-run not found: the X11 drag test tst_xds_x11 is not built "
                    "(scripts/install-deps installs both)")
  endif()

  wf_add_qtest(tst_controller_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_controller_e2e.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sheet_http.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sheet_http.h
    LIBS wf_window_test_support)

  # Renders the sign-in sheet and the window against the emulator to PNG
  # files for a look by eye (scripts/shots); ui_shots checks that it still
  # makes every picture (about a second).
  add_executable(wf-sheet-shots ${CMAKE_CURRENT_LIST_DIR}/sheet_shots.cpp)
  target_link_libraries(wf-sheet-shots PRIVATE wf_qt_settings wf_window_test_support)
  add_test(NAME ui_shots COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_shots.sh
                                 $<TARGET_FILE:wf-sheet-shots>)
  set_tests_properties(ui_shots PROPERTIES TIMEOUT 180 ENVIRONMENT "${WF_TEST_ENV}")
