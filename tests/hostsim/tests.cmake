# hostsim registers the built plug-in (natively, or the DLL under Wine) and must receive the
# committed registration record, addresses aside: both targets compare against the same file.
if(TARGET hostsim)
  if(WIN32)
    set(zevrin_hostsim_runner ${CMAKE_CROSSCOMPILING_EMULATOR})
  else()
    set(zevrin_hostsim_runner "")
  endif()
  add_test(NAME hostsim_registration
    COMMAND ${CMAKE_COMMAND} -DHOSTSIM=$<TARGET_FILE:hostsim> "-DEMULATOR=${zevrin_hostsim_runner}"
            -DWORK_DIR=${CMAKE_BINARY_DIR}/test_hostsim_registration
            -DEXPECTED=${CMAKE_CURRENT_LIST_DIR}/expected_registration.txt
            "-DAUTHOR=${ZEVRIN_AUTHOR}" "-DCONTACT=${ZEVRIN_CONTACT}"
            -P ${CMAKE_CURRENT_LIST_DIR}/compare_registration.cmake)
endif()

# The callbacks that answer at once (plug-in messages, tickets, events, guild pushes) through the
# loaded plug-in, on three threads.
if(TARGET hostsim)
  add_test(NAME hostsim_callbacks
    COMMAND ${CMAKE_COMMAND} -DHOSTSIM=$<TARGET_FILE:hostsim> "-DEMULATOR=${zevrin_hostsim_runner}"
            -DWORK_DIR=${CMAKE_BINARY_DIR}/test_hostsim_callbacks
            -DSCENARIO=${CMAKE_CURRENT_LIST_DIR}/callbacks.jsonl
            -DEXPECTED=${CMAKE_CURRENT_LIST_DIR}/callbacks_expected.jsonl
            -P ${CMAKE_CURRENT_LIST_DIR}/compare_scenario.cmake)
endif()

# 64 members at once on 64 threads, three runs: every thread ends cleanly (under Wine with its heap
# checks on).
if(TARGET hostsim AND TARGET zevrin_peer)
  add_test(NAME hostsim_thread_exit
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/thread_exit.sh $<TARGET_FILE:hostsim> $<TARGET_FILE:zevrin_peer>
            ${CMAKE_BINARY_DIR}/test_hostsim_thread_exit 3 ${zevrin_hostsim_runner})
endif()
