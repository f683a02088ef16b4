# Runs the program on a diagram twice, once with every block left to its
# step function (TARNIS_GENERIC_STEPS=1), and checks that both print the
# same results, which match EXPECT_OUTPUT. A run that does not end within
# RUN_SECONDS (default 120) is stopped and fails the check.
#   PROGRAM, DIAGRAM, WORK, ARGS (a ;-list), EXPECT_OUTPUT, RUN_SECONDS
if(NOT DEFINED RUN_SECONDS)
  set(RUN_SECONDS 120)
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TARNIS_GENERIC_STEPS=0 "${PROGRAM}" ${ARGS} "${DIAGRAM}"
                WORKING_DIRECTORY "${WORK}" TIMEOUT ${RUN_SECONDS}
                RESULT_VARIABLE status OUTPUT_VARIABLE compiled)
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the compiled run did not end within ${RUN_SECONDS} s (${status})\n${compiled}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${compiled}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TARNIS_GENERIC_STEPS=1 "${PROGRAM}" ${ARGS} "${DIAGRAM}"
                WORKING_DIRECTORY "${WORK}" TIMEOUT ${RUN_SECONDS}
                RESULT_VARIABLE status OUTPUT_VARIABLE generic)
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the generic run did not end within ${RUN_SECONDS} s (${status})\n${generic}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status} with the generic path\n${generic}")
endif()
if(NOT compiled STREQUAL generic)
  message(FATAL_ERROR "the results differ:\n${compiled}\n-- generic path --\n${generic}")
endif()
if(NOT compiled MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "output does not match ${EXPECT_OUTPUT}:\n${compiled}")
endif()
file(REMOVE_RECURSE "${WORK}")
