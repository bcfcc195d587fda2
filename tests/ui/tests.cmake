# UI tests of the panel: the real DLL under Wine with a display (its own Xvfb when there is none).
# One UI test program: its sources, the driver and session, hostsim's host; run as CTest `test_name`
# under a display. Extra arguments are CTest properties (RUN_SERIAL TRUE for a program that must run alone).
function(zevrin_panel_ui_test target test_name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PROPERTIES" ${ARGN})
  add_executable(${target}
    ${ARG_SOURCES}
    ${PROJECT_SOURCE_DIR}/tests/ui/ui_driver_win32.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/ui_session_win32.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/host.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/plugin.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/platform_win32.cpp)
  zevrin_options(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/hostsim ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE zevrin_test_support gtest_main windowscodecs shell32 ole32)
  add_dependencies(${target} ZevrinGPT)
  add_test(NAME ${test_name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display.sh timeout 280 ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
            $<TARGET_FILE:${target}>)
  set_tests_properties(${test_name} PROPERTIES
    ENVIRONMENT "ZEVRIN_BUILD_DIR=${CMAKE_BINARY_DIR};ZEVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZEVRIN_PLATFORM=${ZEVRIN_PLATFORM}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

if(WIN32)
  # Alone, as the other window tests: run beside another Wine test it timed out waiting for the
  # panel's window.
  zevrin_panel_ui_test(panel_ui_tests panel_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_ui_win32.cpp
                       PROPERTIES RUN_SERIAL TRUE)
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

# The real panel for a look from Linux (scripts/demo.sh --panel): interactive, or a tour that saves a
# picture of every page and window; the test runs the demo on an Xvfb of its own and checks the pictures.
if(WIN32)
  add_executable(panel_demo
    ${CMAKE_CURRENT_LIST_DIR}/panel_demo_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_driver_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_session_win32.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/host.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/plugin.cpp
    ${PROJECT_SOURCE_DIR}/tools/hostsim/platform_win32.cpp)
  zevrin_options(panel_demo)
  target_include_directories(panel_demo PRIVATE ${PROJECT_SOURCE_DIR}/tools/hostsim ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(panel_demo PRIVATE zevrin_test_support windowscodecs shell32 ole32)
  add_dependencies(panel_demo ZevrinGPT)
  add_test(NAME demo_panel COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/demo_panel_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(demo_panel PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()
