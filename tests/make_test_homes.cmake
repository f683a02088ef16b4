# Empties ROOT and makes a profile in it for every test named in LIST.
file(REMOVE_RECURSE "${ROOT}")
file(STRINGS "${LIST}" names)
foreach(name IN LISTS names)
  set(home "${ROOT}/${name}")
  file(MAKE_DIRECTORY "${home}/config" "${home}/cache" "${home}/data" "${home}/runtime")
  file(CHMOD "${home}/runtime" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
