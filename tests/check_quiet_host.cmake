# Runs a host that switches the library's trace output off before its first
# call, in an empty folder: it must exit with 0, print exactly EXPECT (one
# line) and leave the folder empty (no trace file).
# Arguments: -DHOST=<program> -DEXPECT=<its output line> -DWORK=<folder>
#            [-DEMULATOR=<command|arguments>] (cross builds: qemu-user, Wine)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${HOST} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r" "" out "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${HOST} exited with ${rc}:\n${out}${err}")
endif()
if(NOT out STREQUAL "${EXPECT}\n")
  message(FATAL_ERROR "${HOST} printed\n${out}instead of\n${EXPECT}\n")
endif()
if(NOT EMULATOR MATCHES "wine" AND NOT err STREQUAL "")
  message(FATAL_ERROR "${HOST} wrote to standard error:\n${err}")
endif()
file(GLOB left RELATIVE ${WORK} ${WORK}/*)
if(left)
  message(FATAL_ERROR "${HOST} left files behind: ${left}")
endif()
