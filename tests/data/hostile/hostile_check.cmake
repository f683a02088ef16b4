# Runs the program in batch mode on a copy of a hostile diagram in a fresh
# folder and checks the exit status, sim.log, what was printed, which files
# the folder holds afterwards (nothing else may appear: no file a parameter
# text made, no profile written) and that the diagram is unchanged.
#   PROGRAM, WORK: the program, the folder to run in
#   SOURCE: the diagram (copied into WORK); empty with SETUP fifo
#   ARGS: options before the diagram
#   (ARGS, LOG, NO_LOG and FILES are lists joined by "<+>")
#   STATUS: the exit status expected
#   LOG, NO_LOG: regular expressions sim.log must / must not match
#   OUTPUT: a regular expression standard output and error must match
#   FILES: the files expected in WORK besides the diagram
#   SETUP: any of fifo (the diagram is a FIFO), blocker=NAME (a folder NAME
#          is in the way), signal=NAME (the signal two seconds into the run),
#          beside=FILE (FILE of this folder copied beside the diagram),
#          nest=N (the diagram, made here: N compounds each inside the last,
#          the innermost holding a constant)
foreach(list ARGS LOG NO_LOG FILES SETUP)
  string(REPLACE "<+>" ";" ${list} "${${list}}")
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(diagram "")
set(made_here OFF)
set(signal "")
foreach(step IN LISTS SETUP)
  if(step MATCHES "^signal=(.*)$")
    set(signal "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(SETUP MATCHES "(^|;)fifo(;|$)")
  set(diagram "${WORK}/pipe.tnx")
  set(made_here ON)
  execute_process(COMMAND mkfifo "${diagram}" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "cannot make a FIFO")
  endif()
elseif(SETUP MATCHES "nest=([0-9]+)")
  set(levels ${CMAKE_MATCH_1})
  set(diagram "${WORK}/nested.tnx")
  set(made_here ON)
  set(blocks "")
  set(members "G.0=1,\n")
  foreach(i RANGE 1 ${levels})
    math(EXPR next "${i} + 1")
    string(APPEND blocks "N.${i}=\"Compound\"@20x20\nn=\"c${i}\"\n")
    string(APPEND members "G.${i}=${next},\n")
  endforeach()
  math(EXPR last "${levels} + 1")
  file(WRITE "${diagram}" "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.1\nPP=0.1\n"
       "${blocks}N.${last}=\"const\"(1)@10x10\n${members}cEOF\n")
else()
  get_filename_component(base "${SOURCE}" NAME)
  set(diagram "${WORK}/${base}")
  file(COPY "${SOURCE}" DESTINATION "${WORK}")
endif()
foreach(step IN LISTS SETUP)
  if(step MATCHES "^blocker=(.*)$")
    file(MAKE_DIRECTORY "${WORK}/${CMAKE_MATCH_1}")
  elseif(step MATCHES "^beside=(.*)$")
    file(COPY "${CMAKE_CURRENT_LIST_DIR}/${CMAKE_MATCH_1}" DESTINATION "${WORK}")
  endif()
endforeach()

# The profile would go to WORK/profile: the run must leave it unwritten.
set(env ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
    "XDG_CONFIG_HOME=${WORK}/profile" "HOME=${WORK}/profile")
if(signal)
  execute_process(COMMAND ${env} sh -c "\"$0\" \"$@\" & p=$!; sleep 2; kill -${signal} $p; wait $p"
                          "${PROGRAM}" ${ARGS} "${diagram}"
                  WORKING_DIRECTORY "${WORK}" TIMEOUT 60
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
else()
  execute_process(COMMAND ${env} "${PROGRAM}" ${ARGS} "${diagram}"
                  WORKING_DIRECTORY "${WORK}" TIMEOUT 60
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()

set(log "")
if(EXISTS "${WORK}/sim.log")
  file(READ "${WORK}/sim.log" log)
endif()
set(report "status ${status}\n--- sim.log\n${log}--- output\n${out}${err}")
# Under the sanitizers an error report may come with the very status a
# refused file gets.
if("${err}" MATCHES "ERROR: [A-Za-z]+Sanitizer|runtime error:")
  message(FATAL_ERROR "a sanitizer report\n${report}")
endif()
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${report}")
endif()
foreach(pattern IN LISTS LOG)
  if(NOT log MATCHES "${pattern}")
    message(FATAL_ERROR "sim.log does not match ${pattern}\n${report}")
  endif()
endforeach()
foreach(pattern IN LISTS NO_LOG)
  if(log MATCHES "${pattern}")
    message(FATAL_ERROR "sim.log matches ${pattern}\n${report}")
  endif()
endforeach()
if(DEFINED OUTPUT AND NOT "${out}${err}" MATCHES "${OUTPUT}")
  message(FATAL_ERROR "output does not match ${OUTPUT}\n${report}")
endif()

file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE "${WORK}" "${WORK}/*")
get_filename_component(base "${diagram}" NAME)
set(expected ${FILES} "${base}")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "the folder holds [${found}], expected [${expected}]\n${report}")
endif()
if(NOT made_here)
  file(SHA256 "${SOURCE}" before)
  file(SHA256 "${diagram}" after)
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "the diagram was changed\n${report}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK}")
