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
