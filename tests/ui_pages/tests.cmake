# UI tests of the 授权用户 and 自定义API pages, the debug window and 接口管理: the real DLL under Wine with
# a display, through the panel's UI driver. They share the build tree's UI data directory with the
# other UI tests, so they run alone.
if(WIN32)
  zevrin_panel_ui_test(panel_pages_ui_tests panel_pages_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_pages_ui_win32.cpp
                       PROPERTIES RUN_SERIAL TRUE)
endif()

# The debug window's Enter-to-answer time beside a bare exchange (a Windows program; run it under Wine
# with a display). Google Benchmark is built for the native target only.
if(WIN32)
  add_executable(debug_window_bench ${PROJECT_SOURCE_DIR}/bench/debug_window_bench_win32.cpp)
  zevrin_options(debug_window_bench)
  target_link_libraries(debug_window_bench PRIVATE zevrin_test_support)
endif()
