# The built plug-in exports exactly the twelve names (read back from the file by the binutils).
if(WIN32)
  set(zevrin_export_tool i686-w64-mingw32-objdump)
  set(zevrin_export_kind pe)
else()
  set(zevrin_export_tool nm)
  set(zevrin_export_kind elf)
endif()
add_test(NAME plugin_exports
  COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:ZevrinGPT> -DTOOL=${zevrin_export_tool}
          -DKIND=${zevrin_export_kind} -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)

# No thread_local object with a destructor inside the DLL (see the script for why).
if(WIN32)
  add_test(NAME plugin_no_thread_exit_destructors
    COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:ZevrinGPT> -DTOOL=i686-w64-mingw32-nm
            -P ${CMAKE_CURRENT_LIST_DIR}/check_thread_exit.cmake)
endif()

# The version resource is read back through the version API.
if(WIN32)
  target_link_libraries(plugin_tests PRIVATE version)
endif()
