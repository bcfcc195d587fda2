# UI test of the 使用统计 page: the real DLL under Wine with a display, through the panel's UI driver.
# It shares the build tree's UI data directory with the other UI tests, so it runs alone.
if(WIN32)
  zevrin_panel_ui_test(usage_page_ui_tests usage_page_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/usage_page_ui_win32.cpp
                       PROPERTIES RUN_SERIAL TRUE)
endif()

# The page's refresh with 2,000 groups and 30 days beside the bare ledger snapshots (a Windows program;
# run it under Wine with a display). The DLL's manifest comes along so the controls are the v6 ones.
if(WIN32)
  add_executable(usage_page_bench ${PROJECT_SOURCE_DIR}/bench/usage_page_bench_win32.cpp
                 ${CMAKE_BINARY_DIR}/generated/panel_art.rc)
  zevrin_options(usage_page_bench)
  target_link_libraries(usage_page_bench PRIVATE zevrin_test_support)
endif()
