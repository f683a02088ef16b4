# The import, export and map blocks in batch runs of the program: data
# files imported, exported and read back by Octave and sox; damaged files.
foreach(case text mat wav maps background damaged failures stop)
  add_test(NAME batch_run_data_files_${case}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/data/datafiles/run/check.sh $<TARGET_FILE:tarnis32>
      ${CMAKE_CURRENT_BINARY_DIR}/batch_run_data_files_${case} ${case})
  set_tests_properties(batch_run_data_files_${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()
