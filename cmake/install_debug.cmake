# Run by the install of an optimised shared library (cmake -P): strips the
# installed library and keeps its debug information in a file of its own,
# named by the library's build ID:
#   DEBUG_DIR/.build-id/xx/yyyy.debug   (xx the ID's first byte, yyyy the rest)
# This is the layout of Debian's debug packages, where debuggers look a
# file up by the build ID of the code it describes (GDB in its
# debug-file-directory, /usr/lib/debug on Debian). The file is data:
# readable by all, executable by none; the library folder keeps libraries
# only. The library also gets a debug link naming the file.
# Arguments: -DLIB=<installed library> -DDEBUG_DIR=<debug root, DESTDIR
#            applied> -DOBJCOPY=... -DSTRIP=... -DREADELF=...
execute_process(COMMAND ${READELF} -n ${LIB} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${LIB} has no build ID (link it with -Wl,--build-id)")
endif()
set(dir ${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1})
set(debug ${dir}/${CMAKE_MATCH_2}.debug)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${LIB} ${debug} COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD ${debug} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND ${STRIP} --strip-unneeded ${LIB} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJCOPY} --add-gnu-debuglink=${debug} ${LIB} COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Stripped: ${LIB} (debug information in ${debug})")
