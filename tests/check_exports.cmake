# Lists the dynamic symbols that the shared library defines and compares them
# with the eight entry points and SetTrace.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[ \t][TtDdBbRrVvWwiu][ \t]+[^\n]+" lines "${out}")
set(names)
foreach(l IN LISTS lines)
  string(REGEX REPLACE "^[ \t][A-Za-z][ \t]+" "" n "${l}")
  string(STRIP "${n}" n)
  list(APPEND names ${n})
endforeach()
list(SORT names)
set(expected KORAM_TRACK_FS_CalMemSize KORAM_TRACK_FS_Cali KORAM_TRACK_FS_Exit
    KORAM_TRACK_FS_GetConfig KORAM_TRACK_FS_Init KORAM_TRACK_FS_Locate
    KORAM_TRACK_FS_SetConfig KORAM_TRACK_FS_SetTrace KORAM_TRACK_FS_tracking)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  got:      ${names}\n  expected: ${expected}")
endif()
message(STATUS "exports: ${names}")
