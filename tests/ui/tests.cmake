# UI tests of the panel: the real DLL under Wine with a display (its own Xvfb when there is none).
if(WIN32)
  add_executable(panel_ui_tests
    ${CMAKE_CURRENT_LIST_DIR}/panel_ui_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_driver_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_session_win32.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/host.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/plugin.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/platform_win32.cpp)
  zevrin_options(panel_ui_tests)
  target_include_directories(panel_ui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools/hostsim ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(panel_ui_tests PRIVATE zevrin_test_support gtest_main windowscodecs shell32 ole32)
  add_dependencies(panel_ui_tests ZevrinGPT)
  add_test(NAME panel_ui
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display.sh timeout 280 ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
            $<TARGET_FILE:panel_ui_tests>)
  set_tests_properties(panel_ui PROPERTIES
    ENVIRONMENT "ZEVRIN_BUILD_DIR=${CMAKE_BINARY_DIR};ZEVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZEVRIN_PLATFORM=${ZEVRIN_PLATFORM}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} TIMEOUT 300)
endif()

# The opening-time measurement (run by hand; not a test): the core linked in, waits shortened.
if(WIN32)
  add_executable(panel_open_timing
    ${CMAKE_CURRENT_LIST_DIR}/panel_timing_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_driver_win32.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/host.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/platform_win32.cpp
    ${CMAKE_BINARY_DIR}/generated/panel_art.rc)
  zevrin_options(panel_open_timing)
  target_include_directories(panel_open_timing PRIVATE ${PROJECT_SOURCE_DIR}/tools/hostsim ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(panel_open_timing PRIVATE zevrin_core zevrin_peers windowscodecs)
endif()
