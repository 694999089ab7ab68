# Runs a model program in a sandbox in the build tree through models/run_in_sandbox.sh, which
# lays the sandbox out and sets HOME to <box>/home, so that the installation step moves the
# generated files into <box>/home/cpp/Trevolt and <box>/home/py/Pirouel and never into the
# real home. The generated shellinit.sh is installed there but never run.
#
#   cmake -DPROGRAM=<model program> -DBOX=<sandbox dir> -DDECLARES=<auto_temporary_declares.h>
#         -DLOG=<file for the program's output> [-DEXPECT=<file|file|...>] -P run_in_sandbox.cmake
#
# EXPECT lists files the installation must have produced; a missing one fails the run.
foreach(var PROGRAM BOX DECLARES LOG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_in_sandbox: ${var} is not set")
  endif()
endforeach()
get_filename_component(script ${CMAKE_CURRENT_LIST_DIR}/../models/run_in_sandbox.sh ABSOLUTE)

# A fresh sandbox each time: nothing of an earlier run can stand in for a missing file.
file(REMOVE_RECURSE ${BOX})
execute_process(
  COMMAND bash ${script} --declares ${DECLARES} --quiet ${PROGRAM} ${BOX}
  RESULT_VARIABLE status
  ERROR_VARIABLE err)
file(WRITE ${LOG}.err "${err}")
if(EXISTS ${BOX}/stdout.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${BOX}/stdout.txt ${LOG})
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run_in_sandbox: ${PROGRAM} ended with '${status}', output in ${LOG}")
endif()
string(REPLACE "|" ";" expected "${EXPECT}")
foreach(f ${expected})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "run_in_sandbox: ${PROGRAM} did not produce ${f}, output in ${LOG}")
  endif()
endforeach()
