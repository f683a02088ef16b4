# Runs batch_check.cmake with a settings file of the test's own: INI holds
# the lines of section "RealTime" (a ;-list), none for no section.
file(REMOVE_RECURSE "${WORK}-config")
set(text "")
if(DEFINED INI)
  set(text "[RealTime]\n")
  foreach(line IN LISTS INI)
    string(APPEND text "${line}\n")
  endforeach()
endif()
file(WRITE "${WORK}-config/tarnis/tarnis.ini" "${text}")
set(ENV{XDG_CONFIG_HOME} "${WORK}-config")
include(${CMAKE_CURRENT_LIST_DIR}/../run/batch_check.cmake)
