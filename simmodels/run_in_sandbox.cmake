# Runs a model program with HOME set to a sandbox in the build tree, so that its
# installation step moves the generated files into <box>/home/cpp/Trevolt and
# <box>/home/py/Pirouel and never into the real home. The generated shellinit.sh
# is installed there but never run.
#
#   cmake -DPROGRAM=<model program> -DBOX=<sandbox dir> -DDECLARES=<auto_temporary_declares.h>
#         -DLOG=<file for the program's output> [-DEXPECT=<file|file|...>] -P run_in_sandbox.cmake
#
# EXPECT lists files the installation must have produced; a missing one fails the run
# (the generator only logs a file it cannot write and goes on).
#
# Layout: <box>/home/cpp/Trevolt/{cfiles,files_init,files_out,scripts}, <box>/home/py/Pirouel,
# and the working directory <box>/work holding cfiles/ and auto_temporary_declares.h
# (the LaTeX logs end up there).
foreach(var PROGRAM BOX DECLARES LOG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_in_sandbox: ${var} is not set")
  endif()
endforeach()

# A fresh sandbox each time: nothing of an earlier run can stand in for a missing file.
file(REMOVE_RECURSE ${BOX}/home ${BOX}/work)
file(MAKE_DIRECTORY
  ${BOX}/home/cpp/Trevolt/cfiles ${BOX}/home/cpp/Trevolt/files_init
  ${BOX}/home/cpp/Trevolt/files_out ${BOX}/home/cpp/Trevolt/scripts
  ${BOX}/home/py/Pirouel ${BOX}/work/cfiles)
file(COPY ${DECLARES} DESTINATION ${BOX}/work)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${BOX}/home ${PROGRAM}
  WORKING_DIRECTORY ${BOX}/work
  RESULT_VARIABLE status
  OUTPUT_FILE ${LOG}
  ERROR_FILE ${LOG}.err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run_in_sandbox: ${PROGRAM} ended with '${status}', output in ${LOG}")
endif()
string(REPLACE "|" ";" expected "${EXPECT}")
foreach(f ${expected})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "run_in_sandbox: ${PROGRAM} did not produce ${f}, output in ${LOG}")
  endif()
endforeach()
