# The release package: built by scripts/package.sh from this tree's DLL, unpacked and checked.
if(WIN32)
  add_executable(sample_ini_check ${CMAKE_CURRENT_LIST_DIR}/sample_ini_check_main.cpp)
  zevrin_options(sample_ini_check)
  target_link_libraries(sample_ini_check PRIVATE zevrin_core)
  add_test(NAME package
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
            $<TARGET_FILE:sample_ini_check>)
  set_tests_properties(package PROPERTIES TIMEOUT 300)
endif()

# The browser check of the packaged guide (tests/package/check_in_browser.py, run by the package test)
# finds each fault it is there for, on small pages of its own.
if(NOT WIN32)
  find_program(ZEVRIN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME package_browser_check COMMAND ${ZEVRIN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_in_browser_test.py)
  set_tests_properties(package_browser_check PROPERTIES TIMEOUT 200)
endif()
