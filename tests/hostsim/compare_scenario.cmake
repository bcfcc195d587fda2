# Runs a scenario through hostsim on several threads and compares the record, sorted (threads
# interleave) and without the registration line, with the committed one.
# Arguments: -DHOSTSIM=<exe> -DEMULATOR=<runner or empty> -DWORK_DIR=<dir> -DSCENARIO=<file> -DEXPECTED=<file>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SCENARIO} DESTINATION ${WORK_DIR})
get_filename_component(scenario_name ${SCENARIO} NAME)
execute_process(COMMAND ${EMULATOR} ${HOSTSIM} --no-start --threads 3 --scenario ${scenario_name} --record record.jsonl
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "hostsim failed (${rc}): ${err}")
endif()
file(STRINGS ${WORK_DIR}/record.jsonl got ENCODING UTF-8)
list(FILTER got EXCLUDE REGEX "^\\{\"export\":\"初始化\"")
list(SORT got)
file(STRINGS ${EXPECTED} expected ENCODING UTF-8)
list(SORT expected)
if(NOT "${got}" STREQUAL "${expected}")
  string(REPLACE ";" "\n  " got_text "${got}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "record differs:\n got\n  ${got_text}\n expected\n  ${expected_text}")
endif()
message(STATUS "record as expected")
