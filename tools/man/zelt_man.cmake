# Writes the zelt(1) manual page from the tool's own help texts: help2man
# takes the top-level --help and --version, and a generated include file adds
# one section per command with that command's --help, as the tool prints it,
# then the hand-written sections of SECTIONS (exit status, files, environment,
# examples).
# Arguments: -DZELT=<tool> -DHELP2MAN=<help2man> -DOUT=<zelt.1> -DWORK=<dir>
#            -DSECTIONS=<zelt-sections.h2m>
execute_process(COMMAND ${ZELT} --help OUTPUT_VARIABLE top RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${ZELT} --help failed (${rc})")
endif()
# The commands are the indented lines of the "Commands:" block (names of
# letters and hyphens: dome-sim).
string(REGEX MATCH "Commands:\n(([ ]+[^\n]*\n)+)" block "${top}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" names "\n${CMAKE_MATCH_1}")
set(inc "[COMMANDS]\n")
foreach(n IN LISTS names)
  string(STRIP "${n}" n)
  execute_process(COMMAND ${ZELT} ${n} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ZELT} ${n} --help failed (${rc})")
  endif()
  # roff: backslashes doubled, a leading dot or quote kept literal.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "\n${help}")
  string(APPEND inc ".SS \"zelt ${n}\"\n.nf\n${help}\n.fi\n")
endforeach()
file(READ ${SECTIONS} sections)
file(WRITE ${WORK}/zelt-commands.h2m "${inc}\n${sections}")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1
                  "--name=camera linkage of a fixed master camera and a pan-tilt-zoom dome"
                  --include=${WORK}/zelt-commands.h2m --output=${OUT} ${ZELT}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc}): ${err}")
endif()
