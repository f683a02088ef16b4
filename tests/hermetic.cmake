# Every test runs with a profile of its own: HOME, XDG_CONFIG_HOME,
# XDG_RUNTIME_DIR and the cache and data folders under
# <build>/test-homes/<test>, made afresh by the test_homes set-up before
# each run, so the user's settings neither change a result nor are changed.
# A CMakeLists.txt that adds tests calls tn_hermetic_tests_here() before
# its first add_test; the test programs' own main does the same for every
# GoogleTest case (tests/support/test_main.cpp).
set(TN_TEST_HOMES ${PROJECT_BINARY_DIR}/test-homes)
set(TN_HERMETIC_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tn_hermetic_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    set(home ${TN_TEST_HOMES}/${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      HOME=set:${home} XDG_CONFIG_HOME=set:${home}/config XDG_RUNTIME_DIR=set:${home}/runtime
      XDG_CACHE_HOME=set:${home}/cache XDG_DATA_HOME=set:${home}/data TARNIS_INI=unset:)
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED test_homes)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TN_TEST_HOME_NAMES ${tests})
endfunction()

# At the end of the calling directory: every test it added by then.
macro(tn_hermetic_tests_here)
  cmake_language(DEFER CALL tn_hermetic_tests)
endmacro()

# The set-up that empties the profiles of the last run and makes each anew.
function(tn_add_test_homes)
  get_property(names GLOBAL PROPERTY TN_TEST_HOME_NAMES)
  string(REPLACE ";" "\n" text "${names}")
  file(WRITE ${TN_TEST_HOMES}.list "${text}\n")
  add_test(NAME test_homes COMMAND ${CMAKE_COMMAND} -DROOT=${TN_TEST_HOMES} -DLIST=${TN_TEST_HOMES}.list
    -P ${TN_HERMETIC_DIR}/make_test_homes.cmake)
  set_tests_properties(test_homes PROPERTIES FIXTURES_SETUP test_homes)
endfunction()
