# Copies the repository's data folder next to the executable. A file is copied only when it is missing
# there or older than the repository's copy, so that what the program itself saved into its data folder
# (preferences, shortcuts, layout) survives a rebuild.
#   cmake -DSRC=<resources> -DDST=<bin/resources> -P SyncResources.cmake
file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*")
foreach(f ${files})
  set(from "${SRC}/${f}")
  set(to "${DST}/${f}")
  if(NOT EXISTS "${to}" OR "${from}" IS_NEWER_THAN "${to}")
    get_filename_component(dir "${to}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${from}" "${to}")
  endif()
endforeach()
