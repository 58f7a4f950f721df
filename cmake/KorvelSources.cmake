# Collects the .cpp and .h files directly inside each named folder (not below it),
# leaving out program entries (main.cpp). New files are picked up at the next build.
# Headers are listed too so that moc sees every Q_OBJECT header, also one added to an
# existing build directory.
function(korvel_glob out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    list(FILTER files EXCLUDE REGEX "/main\\.cpp$")
    list(APPEND result ${files})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Ninja builds run moc only when the autogen step's inputs change; a file added to a
# folder (picked up by the globs above) would otherwise not reach moc in an existing
# build directory. The list of a target's sources, rewritten only when it changes, is
# made an input of its autogen step.
function(korvel_track_sources target)
  get_target_property(sources ${target} SOURCES)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${sources}")
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${content}\n")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${list_file})
endfunction()
