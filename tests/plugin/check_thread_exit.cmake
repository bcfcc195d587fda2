# Fails when the Windows plug-in holds a thread_local object with a destructor. Under MinGW such a
# destructor can run at thread exit after the emulated TLS has freed the object's storage, freeing
# garbage in the host's heap; the plug-in keeps its per-thread state behind plain pointers instead.
# Arguments: -DPLUGIN=<file> -DTOOL=<nm>
execute_process(COMMAND ${TOOL} ${PLUGIN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]*__cxa_thread_atexit[^\n]*" found "${out}")
if(found)
  message(FATAL_ERROR "thread-exit destructors registered in ${PLUGIN}:\n${found}")
endif()
message(STATUS "no thread_local destructors")
