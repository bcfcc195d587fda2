# The panel by keyboard: real key presses (SendInput) into the real DLL under Wine with a display.
# They share the build tree's UI data directory with the other UI tests, so they run alone.
if(WIN32)
  zevrin_panel_ui_test(panel_keys_ui_tests panel_keys_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_keys_ui_win32.cpp
                       PROPERTIES RUN_SERIAL TRUE)
endif()
