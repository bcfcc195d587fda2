# The INI corpus: one driver, run natively or under Wine, compared with one reference transcript
# that the private-profile functions produced.
add_executable(ini_corpus ${PROJECT_SOURCE_DIR}/tests/config/ini_corpus_main.cpp)
zevrin_options(ini_corpus)
target_link_libraries(ini_corpus PRIVATE zevrin_core)
add_test(NAME config_ini_corpus
  COMMAND ini_corpus ${PROJECT_SOURCE_DIR}/tests/config/ini_corpus.expected
          ${CMAKE_BINARY_DIR}/ini_corpus.transcript)
set_tests_properties(config_ini_corpus PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
