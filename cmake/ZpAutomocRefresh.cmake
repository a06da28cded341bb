# The moc step of a target only tracks the files it saw at its last run, so a QObject class added to a
# globbed folder would be missed by an incremental build. When the target's source list changes, drop the
# moc step's time stamp so that it runs again.
function(zp_refresh_automoc_on_new_sources target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" new_list "${sources}")
  set(old_list "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old_list)
  endif()
  if(NOT old_list STREQUAL new_list)
    file(WRITE ${list_file} "${new_list}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
