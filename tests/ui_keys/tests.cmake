# The panel by keyboard: real key presses (SendInput) into the real DLL under Wine with a display.
# They share the build tree's UI data directory with the other UI tests, so they run alone.
if(WIN32)
  zevrin_panel_ui_test(panel_keys_ui_tests panel_keys_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_keys_ui_win32.cpp
                       PROPERTIES RUN_SERIAL TRUE)
endif()

# A Tab step on the 账号配置 page beside one repaint of the focused control (a Windows program; run it
# under Wine with a display). Google Benchmark is built for the native target only.
if(WIN32)
  add_executable(tab_walk_bench ${PROJECT_SOURCE_DIR}/bench/tab_walk_bench_win32.cpp)
  zevrin_options(tab_walk_bench)
  target_link_libraries(tab_walk_bench PRIVATE zevrin_test_support)
endif()
