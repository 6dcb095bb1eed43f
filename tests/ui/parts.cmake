# Tests of the self-contained window pieces (wf_ui_parts), each with real
# widgets under the offscreen platform.
if(TARGET wf_ui_parts)
  wf_add_qtest(tst_transferpanel
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transferpanel.cpp
    LIBS wf_ui_parts)

  wf_add_qtest(tst_preferences
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_preferences.cpp
    LIBS wf_ui_parts)
endif()
