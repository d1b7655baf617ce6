# The manual pages render without a warning: groff with every warning on
# (-ww), output discarded (-z); a page with a roff mistake, an unknown macro
# or a line that cannot be set fails.
# Arguments: -DPAGES=<page|page...>
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is not installed (scripts/setup.sh installs it)")
endif()
string(REPLACE "|" ";" pages "${PAGES}")
foreach(page IN LISTS pages)
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${page} does not render cleanly (${rc}):\n${err}")
  endif()
  message(STATUS "${page}: no warning")
endforeach()
