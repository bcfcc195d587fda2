# UI tests of the 授权用户 and 自定义API pages, the debug window and 接口管理: the real DLL under Wine with
# a display, through the panel's UI driver. They share the build tree's UI data directory with the
# other UI tests, so they run alone.
if(WIN32)
  add_executable(panel_pages_ui_tests
    ${CMAKE_CURRENT_LIST_DIR}/panel_pages_ui_win32.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/ui_driver_win32.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/ui_session_win32.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/host.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/plugin.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/platform_win32.cpp)
  zevrin_options(panel_pages_ui_tests)
  target_include_directories(panel_pages_ui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools/hostsim ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(panel_pages_ui_tests PRIVATE zevrin_test_support gtest_main windowscodecs shell32 ole32)
  add_dependencies(panel_pages_ui_tests ZevrinGPT)
  add_test(NAME panel_pages_ui
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display.sh timeout 280 ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
            $<TARGET_FILE:panel_pages_ui_tests>)
  set_tests_properties(panel_pages_ui PROPERTIES
    ENVIRONMENT "ZEVRIN_BUILD_DIR=${CMAKE_BINARY_DIR};ZEVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZEVRIN_PLATFORM=${ZEVRIN_PLATFORM}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} TIMEOUT 300 RUN_SERIAL TRUE)
endif()

# The debug window's Enter-to-answer time beside a bare exchange (a Windows program; run it under Wine
# with a display). Google Benchmark is built for the native target only.
if(WIN32)
  add_executable(debug_window_bench ${PROJECT_SOURCE_DIR}/bench/debug_window_bench_win32.cpp)
  zevrin_options(debug_window_bench)
  target_link_libraries(debug_window_bench PRIVATE zevrin_test_support)
endif()
