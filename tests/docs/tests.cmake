# The operators' guide explains every log text the sources write (native preset only: it reads sources).
if(NOT WIN32)
  find_program(ZEVRIN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME docs_guide_log_texts
    COMMAND ${ZEVRIN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/guide_log_texts.py ${PROJECT_SOURCE_DIR}/src
            ${PROJECT_SOURCE_DIR}/docs/使用说明.md)
  add_test(NAME docs_guide_checker COMMAND ${ZEVRIN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/guide_checker_test.py)
endif()
