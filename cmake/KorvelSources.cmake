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
