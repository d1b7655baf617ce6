# Cross-builds the library as a 32-bit Windows DLL and checks it:
#  - its export table names exactly the eight entry points, SetTrace, Version,
#    SetCaliModel and LastError, undecorated
#    (cdecl: no leading underscore, no @N suffix);
#  - it imports system DLLs only (the GCC and C++ runtimes are linked in);
#  - a host compiled against the public header links with its import library.
# No Windows runtime is available here, so nothing is executed.
set(triple i686-w64-mingw32)
foreach(tool g++ gcc objdump)
  find_program(found_${tool} ${triple}-${tool})
  if(NOT found_${tool})
    message(FATAL_ERROR "${triple}-${tool} not found: install g++-mingw-w64-i686 "
                        "(scripts/setup.sh does)")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
    -DZELT_BUILD_TESTS=OFF -DZELT_BUILD_EXAMPLES=OFF -DZELT_BUILD_TOOLS=OFF
    -DZELT_BUILD_BENCH=OFF)
run("build" ${CMAKE_COMMAND} --build ${WORK_DIR} --target zeltracking)
set(dll ${WORK_DIR}/zeltracking.dll)
if(NOT EXISTS ${dll})
  message(FATAL_ERROR "the build made no ${dll}")
endif()

run("objdump" ${found_objdump} -p ${dll})
# The name table lists one "[ordinal] name" line per export.
string(REGEX MATCH "Ordinal/Name Pointer[]] Table\n([^\n]+\n)+" table "${run_out}")
# (Brackets group list elements in CMake: trade them for angles first.)
string(REPLACE "[" "<" table "${table}")
string(REPLACE "]" ">" table "${table}")
string(REPLACE "\n" ";" lines "${table}")
set(names)
foreach(l IN LISTS lines)
  if(l MATCHES "^[ \t]*<[ ]*[0-9]+>[ ]+([^ \t]+)")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT names)
set(expected KORAM_TRACK_FS_CalMemSize KORAM_TRACK_FS_Cali KORAM_TRACK_FS_Exit
    KORAM_TRACK_FS_GetConfig KORAM_TRACK_FS_Init KORAM_TRACK_FS_Locate
    KORAM_TRACK_FS_SetConfig KORAM_TRACK_FS_SetTrace KORAM_TRACK_FS_tracking
    KORAM_TRACK_FS_Version KORAM_TRACK_FS_SetCaliModel KORAM_TRACK_FS_LastError)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "DLL exports differ:\n  got:      ${names}\n  expected: ${expected}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${run_out}")
foreach(i IN LISTS imports)
  if(i MATCHES "(libstdc|libgcc|libwinpthread)")
    message(FATAL_ERROR "the DLL depends on a MinGW runtime DLL: ${i}")
  endif()
endforeach()

run("host link" ${found_gcc} -std=c99 -Wall -Werror -I${SOURCE_DIR}/include ${HOST_SRC}
    -L${WORK_DIR} -lzeltracking -o ${WORK_DIR}/dll_host.exe)
message(STATUS "exports: ${names}")
message(STATUS "imports: ${imports}")
