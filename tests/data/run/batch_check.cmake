# Runs the program on a diagram in a fresh directory and checks its exit
# status, what it printed and what it wrote to sim.log.
#   PROGRAM, DIAGRAM, WORK: the program, the diagram, the directory to run in
#   ARGS: options before the diagram (a ;-list)
#   EXPECT_STATUS: "zero" or "nonzero"
#   EXPECT_LOG, EXPECT_OUTPUT: regular expressions (optional)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${PROGRAM}" ${ARGS} "${DIAGRAM}"
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT_STATUS STREQUAL "zero" AND NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${out}\n${err}")
endif()
if(EXPECT_STATUS STREQUAL "nonzero" AND status EQUAL 0)
  message(FATAL_ERROR "exit status 0 for a diagram that cannot be run\n${out}\n${err}")
endif()
set(log "")
if(EXISTS "${WORK}/sim.log")
  file(READ "${WORK}/sim.log" log)
endif()
if(DEFINED EXPECT_LOG AND NOT log MATCHES "${EXPECT_LOG}")
  message(FATAL_ERROR "sim.log does not match ${EXPECT_LOG}:\n${log}")
endif()
if(DEFINED EXPECT_NO_LOG AND log MATCHES "${EXPECT_NO_LOG}")
  message(FATAL_ERROR "sim.log matches ${EXPECT_NO_LOG}:\n${log}")
endif()
if(DEFINED EXPECT_OUTPUT AND NOT "${out}${err}" MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "output does not match ${EXPECT_OUTPUT}:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
