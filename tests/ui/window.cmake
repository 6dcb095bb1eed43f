# Tests of the window side: the controller with the real worker against an
# emulator, the window, menus and toolbar, and the drag protocols.
if(TARGET wf_ui AND TARGET wf_emulator)
  add_library(wf_window_test_support STATIC
      ${CMAKE_CURRENT_LIST_DIR}/window_support.h
      ${CMAKE_CURRENT_LIST_DIR}/window_support.cpp)
  target_link_libraries(wf_window_test_support PUBLIC wf_ui wf_emulator wf_qt_settings Qt6::Test)

  wf_add_qtest(tst_controller
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_controller.cpp
    LIBS wf_window_test_support)

  wf_add_qtest(tst_window
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_window.cpp
    LIBS wf_window_test_support)

  # The drag protocols need a session bus: run inside a throw-away D-Bus
  # session (the keyring wrapper provides one).
  add_executable(tst_dragout ${CMAKE_CURRENT_LIST_DIR}/tst_dragout.cpp)
  target_link_libraries(tst_dragout PRIVATE wf_qt_settings wf_window_test_support Qt6::Test)
  add_test(NAME tst_dragout COMMAND sh ${WF_WITH_KEYRING} $<TARGET_FILE:tst_dragout>)
  set_tests_properties(tst_dragout PROPERTIES TIMEOUT 300 ENVIRONMENT "${WF_TEST_ENV}")
endif()

if(TARGET wf_ui AND TARGET wf_emulator AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/sheet_http.cpp)
  wf_add_qtest(tst_controller_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_controller_e2e.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sheet_http.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sheet_http.h
    LIBS wf_window_test_support)
endif()
