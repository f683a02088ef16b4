# Runs the program on a diagram copied into a fresh directory with the
# files named in BESIDE (a ;-list, e.g. plug-in libraries) and a settings
# file holding INI (lines separated by "|"); checks the exit status and what
# the program printed.
#   PROGRAM, DIAGRAM, WORK, BESIDE, INI, EXPECT_OUTPUT (a regular expression),
#   OPTIONS (further command-line options, a ;-list)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${DIAGRAM}" NAME)
file(COPY "${DIAGRAM}" DESTINATION "${WORK}")
foreach(file IN LISTS BESIDE)
  file(COPY "${file}" DESTINATION "${WORK}")
endforeach()
string(REPLACE "|" "\n" settings "[Tarnis]|${INI}|")
file(WRITE "${WORK}/tarnis.ini" "${settings}")
set(ENV{TARNIS_INI} "${WORK}/tarnis.ini")
execute_process(COMMAND "${PROGRAM}" ${OPTIONS} -b -re "${name}"
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(log "")
if(EXISTS "${WORK}/sim.log")
  file(READ "${WORK}/sim.log" log)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${out}\n${err}\n${log}")
endif()
if(NOT "${out}" MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "output does not match ${EXPECT_OUTPUT}:\n${out}\n${err}\n${log}")
endif()
file(REMOVE_RECURSE "${WORK}")
