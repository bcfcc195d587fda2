# Puts FROM at TO in one step: a copy under a name of its own beside TO, then a rename over TO, so
# that whoever opens TO meanwhile gets the old file or the new one, never part of one.
#   cmake -DFROM=<file> -DTO=<file> -P replace_file.cmake
string(RANDOM LENGTH 10 tag)
set(partial "${TO}.${tag}.partial")
file(COPY_FILE "${FROM}" "${partial}" RESULT failed)
if(failed)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "cannot copy ${FROM}: ${failed}")
endif()
file(RENAME "${partial}" "${TO}")
