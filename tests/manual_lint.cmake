# Checks the manual page as the build makes it: mandoc's lint and groff with
# every warning on must have nothing to say about it.
#   cmake -DMANDOC=... -DGROFF=... -DPAGE=... -P manual_lint.cmake
foreach(tool MANDOC GROFF)
  if(NOT ${tool} OR ${tool} MATCHES "-NOTFOUND$")
    message(FATAL_ERROR "${tool} not found: scripts/install-deps --test installs mandoc and groff-base")
  endif()
endforeach()
execute_process(COMMAND ${MANDOC} -Tlint -W warning ${PAGE}
  RESULT_VARIABLE mandoc_result OUTPUT_VARIABLE mandoc_said ERROR_VARIABLE mandoc_said)
if(NOT mandoc_result EQUAL 0 OR mandoc_said)
  message(FATAL_ERROR "mandoc -Tlint (exit ${mandoc_result}):\n${mandoc_said}")
endif()
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE}
  RESULT_VARIABLE groff_result OUTPUT_VARIABLE groff_said ERROR_VARIABLE groff_said)
if(NOT groff_result EQUAL 0 OR groff_said)
  message(FATAL_ERROR "groff -ww (exit ${groff_result}):\n${groff_said}")
endif()
