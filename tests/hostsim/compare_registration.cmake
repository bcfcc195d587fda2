# Registers the plug-in through hostsim and compares the record it received with the committed
# one, entry addresses aside (they differ per build and per load).
# Arguments: -DHOSTSIM=<exe> -DEMULATOR=<runner or empty> -DWORK_DIR=<dir> -DEXPECTED=<file>
#            -DAUTHOR=<build setting> -DCONTACT=<build setting>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${EMULATOR} ${HOSTSIM} --no-scenario --no-start --record registration.jsonl
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "hostsim failed (${rc}): ${err}")
endif()
file(STRINGS ${WORK_DIR}/registration.jsonl lines ENCODING UTF-8)
set(record "")
foreach(l IN LISTS lines)
  if(l MATCHES "^\\{\"export\":\"初始化\",\"line\":0,\"result\":\"(.*)\"\\}$")
    set(record "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(record STREQUAL "")
  message(FATAL_ERROR "no registration in the record:\n${lines}")
endif()
string(REPLACE "\\\"" "\"" record "${record}")
string(REGEX REPLACE "(\"(useproaddres|banproaddres|unitproaddres|setproaddres|groupmsaddres|ChannelFunc|eventmsaddres)\":)-?[0-9]+"
       "\\1ADDRESS" record "${record}")
file(READ ${EXPECTED} expected)
string(STRIP "${expected}" expected)
string(CONFIGURE "${expected}" expected @ONLY)
if(NOT record STREQUAL expected)
  message(FATAL_ERROR "registration record differs:\n got      ${record}\n expected ${expected}")
endif()
message(STATUS "registration record as expected")
