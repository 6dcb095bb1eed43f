# Tests of the self-contained window pieces (wf_ui_parts), each with real
# widgets under the offscreen platform.
wf_add_qtest(tst_transferpanel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transferpanel.cpp
  LIBS wf_ui_parts)

wf_add_qtest(tst_preferences
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_preferences.cpp
  LIBS wf_ui_parts)

wf_add_qtest(tst_pathbar
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pathbar.cpp
  LIBS wf_ui_parts)

wf_add_qtest(tst_textwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_textwindow.cpp
  LIBS wf_ui_parts)

# The desktop's applications from a desktop of the test's own, their command
# lines, and the Open With question.
wf_add_qtest(tst_desktopapps
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktopapps.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_dirs.h
  LIBS wf_ui_parts)

# The notifier: on a private session bus with a fake notification service
# (the keyring wrapper starts the bus), and again with no bus at all.
add_executable(tst_notifier ${CMAKE_CURRENT_LIST_DIR}/tst_notifier.cpp)
target_link_libraries(tst_notifier PRIVATE wf_qt_settings wf_ui_parts Qt6::Test)
add_test(NAME tst_notifier COMMAND sh ${WF_WITH_KEYRING} $<TARGET_FILE:tst_notifier>)
add_test(NAME tst_notifier_nobus COMMAND tst_notifier noBusDoesNothing)
set_tests_properties(tst_notifier PROPERTIES TIMEOUT 120 ENVIRONMENT "${WF_TEST_ENV}")
set_tests_properties(tst_notifier_nobus PROPERTIES TIMEOUT 120
    ENVIRONMENT "${WF_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/wf-no-bus;DISPLAY=")
