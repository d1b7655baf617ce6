# The README shows examples/minimal.c as it is: from its first #include to its
# end, each line indented by four spaces (a Markdown code block).
# Arguments: -DREADME=<README.md> -DHOST=<examples/minimal.c>
file(READ ${HOST} host)
string(FIND "${host}" "#include" at)
string(SUBSTRING "${host}" ${at} -1 body)
string(REGEX REPLACE "\n([^\n])" "\n    \\1" block "\n${body}")
file(READ ${README} readme)
string(FIND "${readme}" "${block}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${HOST} as it is (from its first #include, "
                      "indented by four spaces)")
endif()
