# Runs the program on the matrix diagram and checks what it printed: the
# values of the matrix operations against GNU Octave's for the same
# operations, and the values that need no Octave.
#   PROGRAM, DIAGRAM, WORK: the program, the diagram, the directory to run in
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${PROGRAM}" -b -re "${DIAGRAM}"
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${out}\n${err}")
endif()
set(log "")
if(EXISTS "${WORK}/sim.log")
  file(READ "${WORK}/sim.log" log)
endif()
if(NOT log STREQUAL "")
  message(FATAL_ERROR "the run showed messages:\n${log}")
endif()
foreach(line "literal<7> = 10" "delayed<10>.o1 = 5" "delayed<10>.o2 = 6" "delayed<10>.o3 = 7"
        "fields<11> = 1" "held<29> = 17" "eyes<32> = 10")
  string(FIND "${out}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no line \"${line}\" in:\n${out}")
  endif()
endforeach()
find_program(OCTAVE octave-cli)
if(NOT OCTAVE)
  file(REMOVE_RECURSE "${WORK}")
  message("octave-cli is not installed: the matrix values were not compared with Octave's")
  return()
endif()
# Row by row, as the vecToScalar blocks split them.
execute_process(COMMAND "${OCTAVE}" --no-gui --quiet --norc --eval
  "C = [1 2; 3 4]; a = (C * C')'; b = inv(C)'; printf('CCt<4>.o%d = %.10g\\n', [1:4; a(:)']); printf('inverse<6>.o%d = %.10g\\n', [1:4; b(:)']);"
  RESULT_VARIABLE ostatus OUTPUT_VARIABLE expected ERROR_VARIABLE oerr)
if(NOT ostatus EQUAL 0 OR expected STREQUAL "")
  message(FATAL_ERROR "octave-cli failed: ${oerr}")
endif()
string(REPLACE "\n" ";" lines "${expected}")
foreach(line ${lines})
  string(FIND "${out}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Octave gives \"${line}\"; the program printed:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
