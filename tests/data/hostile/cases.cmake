# Hostile diagrams run through the program as a user or an attacker would:
# each case names the diagram, the exit status, what sim.log and the output
# must say, the files the folder holds afterwards and any set-up.
set(TN_HOSTILE ${PROJECT_SOURCE_DIR}/tests/data/hostile)
function(tn_hostile_case name diagram status)
  cmake_parse_arguments(C "" "OUTPUT" "ARGS;LOG;NO_LOG;FILES;SETUP" ${ARGN})
  if(NOT C_ARGS)
    set(C_ARGS -b -re)
  endif()
  set(source "")
  if(diagram)
    set(source ${TN_HOSTILE}/${diagram})
  endif()
  # Lists travel joined by "<+>": a ';' would not survive the test command.
  foreach(list ARGS LOG NO_LOG FILES SETUP)
    string(REPLACE ";" "<+>" C_${list} "${C_${list}}")
  endforeach()
  set(defines -DPROGRAM=$<TARGET_FILE:tarnis32> -DSOURCE=${source}
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/hostile_${name} -DSTATUS=${status}
      "-DARGS=${C_ARGS}" "-DLOG=${C_LOG}" "-DNO_LOG=${C_NO_LOG}" "-DFILES=${C_FILES}"
      "-DSETUP=${C_SETUP}")
  if(DEFINED C_OUTPUT)
    list(APPEND defines "-DOUTPUT=${C_OUTPUT}")
  endif()
  add_test(NAME hostile_${name}
           COMMAND ${CMAKE_COMMAND} ${defines} -P ${TN_HOSTILE}/hostile_check.cmake)
endfunction()

# Parameter texts: the interpreter refuses system, execl and exit; the run
# goes on and nothing is made in the folder.
tn_hostile_case(shell_command shell_command.tnx 0 FILES sim.log
  LOG "Error in const param: 'line 1: 'system' may only be called"
      "Error in gain param: 'line 1: 'system' may only be called")
tn_hostile_case(program_exit program_exit.tnx 0 FILES sim.log
  LOG "'exit' may only be called" OUTPUT "const<1> = -1")
tn_hostile_case(program_replaced program_replaced.tnx 0 FILES sim.log
  LOG "'execl' may only be called" OUTPUT "const<1> = -1")
# Wires into variables named like system variables: taken apart cleanly.
tn_hostile_case(system_variable_wired system_variable_wired.tnx 0 FILES sim.log
  OUTPUT "const<1> = 1")

# Checkpoints go beside the diagram under their own names; the diagram (and
# its comment) stays as it was. One that cannot be written says why, and the
# exit status says so.
tn_hostile_case(checkpoint checkpoint.tnx 0 FILES sim.log checkpoint_1.tnx checkpoint_2.tnx)
tn_hostile_case(checkpoint_blocked checkpoint_blocked.tnx 2 SETUP blocker=checkpoint_blocked_1.tnx
  FILES sim.log checkpoint_blocked_1.tnx checkpoint_blocked_2.tnx
  LOG "Can't save [^\n]*/checkpoint_blocked_1.tnx: Is a directory\\. [^\n]*\n"
      "A checkpoint of [^\n]*checkpoint_blocked.tnx could not be saved\n"
  OUTPUT "a checkpoint of .*could not be saved")

# Runs end: automatic restart after the first run of -re, a signal at the
# end of the current step with the results printed.
tn_hostile_case(restart_1 restart_1.tnx 0 FILES sim.log
  LOG "^Automatic restart ends after the first run: the program exits after the run\\.\n$")
tn_hostile_case(restart_3 restart_3.tnx 0 FILES sim.log
  LOG "Automatic restart ends after the first run")
# Two of the reader's own fixtures restart automatically (one with a
# checkpoint every 2.5 simulated seconds from 0.5).
tn_hostile_case(restart_read_settings ../diagrams/read_settings.tnx 0
  FILES sim.log read_settings_3.tnx read_settings_5.5.tnx read_settings_8.tnx
        read_settings_10.5.tnx
  LOG "Checkpointed diagram. Proceed  with restart\\?\n\\(answered OK\\)\n"
      "Automatic restart ends after the first run")
tn_hostile_case(restart_write_whole ../diagrams/write_whole.tnx 0 FILES sim.log
  LOG "Automatic restart ends after the first run")
tn_hostile_case(stopped_by_sigterm long_run.tnx 2 SETUP signal=TERM FILES sim.log
  LOG "Run stopped by signal 15 at sim time = [0-9.e+]+\\.\n"
      "The run of [^\n]*long_run.tnx was stopped by signal 15\n"
  OUTPUT "const<1> = 2")
tn_hostile_case(stopped_by_sigint long_run.tnx 2 SETUP signal=INT FILES sim.log
  LOG "Run stopped by signal 2 at sim time = [0-9.e+]+\\.\n"
  OUTPUT "const<1> = 2")

# Files that are not diagrams: status 1 and a message naming the file; each
# question of the reader on a line of its own with the answer after it.
tn_hostile_case(random_bytes random_bytes.tnx 1 FILES sim.log
  LOG "Can't open [^\n]*/random_bytes.tnx: it holds no diagram\\.\n"
  OUTPUT "cannot read the diagram")
tn_hostile_case(empty empty.tnx 1 FILES sim.log
  LOG "empty.tnx: line 1: This does not appear to be a Tarnis file\\. Continue\\?\n\\(answered Ignore\\)\n"
      "Can't open [^\n]*/empty.tnx: it holds no diagram\\.\n")
tn_hostile_case(utf16 utf16.tnx 1 FILES sim.log
  LOG "Can't open [^\n]*/utf16.tnx: it holds no diagram\\.\n")
tn_hostile_case(fifo "" 1 SETUP fifo FILES sim.log
  LOG "Can't open [^\n]*/pipe.tnx: it is not a regular file\\.\n")
tn_hostile_case(embeds_device embeds_device.tnx 0 FILES sim.log
  LOG "Can't open /dev/zero: it is not a regular file\\.\n")
tn_hostile_case(embeds_missing embeds_missing.tnx 0 FILES sim.log
  LOG "Use current directory for missing file path\\?\n\\(answered Yes\\)\n")
# Damaged parts under embeds that claim other counts and are wired by them:
# refused or repaired by name, the run goes on, nothing leaks (ASan suite).
tn_hostile_case(embeds_damaged embeds_damaged.tnx 3
  SETUP beside=cut_part.tnx beside=random_bytes.tnx
  FILES sim.log cut_part.tnx random_bytes.tnx
  LOG "cut_part.tnx: line 6: Bad connector counts #1,3 for integrator\n"
      "random_bytes.tnx must contain a single compound at the top level\n")

# Unknown options: reported on standard error and in sim.log; the run goes on.
tn_hostile_case(unknown_options plain.tnx 0 ARGS -b -zz -I99 -Ix -I3 -re FILES sim.log
  LOG "Unknown command line arg: zz\n" "Unknown command line arg: I99\n"
      "Unknown command line arg: Ix\n"
  NO_LOG "arg: I3"
  OUTPUT "Unknown command line arg: zz\nUnknown command line arg: I99\nUnknown command line arg: Ix\n")

# Line ends: a CR alone (old files) ends a line; a file whose lines end in
# NULs yields no record and holds no diagram.
tn_hostile_case(cr_line_ends cr_line_ends.tnx 0 FILES sim.log NO_LOG "." OUTPUT "const<1> = 1\n")
tn_hostile_case(nul_line_ends nul_line_ends.tnx 1 FILES sim.log
  LOG "Can't open [^\n]*/nul_line_ends.tnx: it holds no diagram\\.\n"
  OUTPUT "cannot read the diagram")

# Counts a file claims: outside the type's range they are refused, the
# type's own kept; the run ends with the status of a damaged diagram.
tn_hostile_case(const_two_outputs const_two_outputs.tnx 3 FILES sim.log
  LOG "const_two_outputs.tnx: line 7: Bad connector counts #0,2 for const\n"
      "The diagram [^\n]*const_two_outputs.tnx ran with damaged input"
  OUTPUT "const<1> = 1\n.*ran with damaged input")

# Signals where a run could wait for ever: in the interpreter's loops (a
# start-up main) and in the pacing wait.
tn_hostile_case(sigterm_in_startup_loop startup_loop.tnx 2
  SETUP signal=TERM beside=startup_loop.c FILES sim.log startup_loop.c
  LOG "Execution stopped by signal 15\n.*Run stopped by signal 15 at sim time = 0\\.1\\.\n"
  OUTPUT "const<1> = 1\n.*stopped by signal 15")
tn_hostile_case(sigterm_in_pacing paced_forever.tnx 2 SETUP signal=TERM FILES sim.log
  LOG "Run stopped by signal 15 at sim time = 0\\.1\\.\n"
  OUTPUT "const<1> = 1\n.*stopped by signal 15")

# Time settings a run cannot keep: refused at the run start, status 2.
foreach(case start_inf end_inf end_nan start_nan step_inf)
  tn_hostile_case(times_${case} times_${case}.tnx 2 FILES sim.log
    LOG "Time settings must be finite numbers \\(start [^\n]*\\)\n"
        "The diagram [^\n]*times_${case}.tnx could not be run"
    OUTPUT "could not be run")
endforeach()
tn_hostile_case(times_step_tiny times_step_tiny.tnx 2 FILES sim.log
  LOG "Time step 1e-300 cannot reach end time 1 from start time 0\n")
tn_hostile_case(times_step_denormal times_step_denormal.tnx 2 FILES sim.log
  LOG "Time step 4.94066e-324 cannot reach end time 1 from start time 0\n")
tn_hostile_case(times_end_before_start times_end_before_start.tnx 2 FILES sim.log
  LOG "End time -5 is before start time 0\n")
tn_hostile_case(times_factor_negative times_factor_negative.tnx 2 FILES sim.log
  LOG "Real-time factor -1 must be a positive number\n")

# Compounds nested 50,000 deep load and run (no recursion on the way).
tn_hostile_case(nested_50000 "" 0 SETUP nest=50000 FILES sim.log NO_LOG "."
  OUTPUT "const<50001> = 1\n")

# A default DDE block in a batch run (no server of the program's own):
# said once, no wait for data that cannot come.
tn_hostile_case(dde_no_server dde_no_server.tnx 0 FILES sim.log
  LOG "No DDE server runs here \\(no session bus, or a batch run\\): the DDE block gets no data\n"
  NO_LOG "gets no data.*gets no data")
