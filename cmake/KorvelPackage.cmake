# The standalone package: the files the korvel program carries as resources of the
# kind "SA" (":/SA/<NAME>") and extracts at start by the rules of its SETTINGS script.
# Only the korvel executable links them; tests use their own small packages.
#
# korvel_package_sources(<out-var>) generates the resource file list and returns the
# sources to add to the executable.

set(KORVEL_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/demo/package)
set(KORVEL_PACKAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/package)
# Where the demo's schema movies are built (the package's PathToSchemas).
set(KORVEL_DEMO_SCHEMAS ${CMAKE_BINARY_DIR}/demo/schemas/)

function(korvel_package_sources out)
  configure_file(${KORVEL_PACKAGE_DIR}/client.ini.in ${KORVEL_PACKAGE_BUILD_DIR}/client.ini @ONLY)

  set(entries "")
  set(depends "")
  macro(korvel_package_file name path)
    string(APPEND entries "    <file alias=\"${name}\">${path}</file>\n")
    list(APPEND depends ${path})
  endmacro()

  korvel_package_file(SETTINGS ${KORVEL_PACKAGE_DIR}/SETTINGS)
  korvel_package_file(CLIENT.INI ${KORVEL_PACKAGE_BUILD_DIR}/client.ini)
  korvel_package_file(ENGLISH.LNG ${CMAKE_SOURCE_DIR}/Language/english.lng)
  korvel_package_file(ALARMFORM.DAT ${KORVEL_PACKAGE_DIR}/alarmform.dat)
  korvel_package_file(EVENTFORME.DAT ${KORVEL_PACKAGE_DIR}/eventformE.dat)
  korvel_package_file(EVENTFORMH.DAT ${KORVEL_PACKAGE_DIR}/eventformH.dat)
  korvel_package_file(EVENTFORMN.DAT ${KORVEL_PACKAGE_DIR}/eventformN.dat)

  # The start-up movie, one of the demo schematics (a blank movie where those are not built).
  if(TARGET korvel_demo_schemas)
    korvel_package_file(KORVEL.SWF ${CMAKE_BINARY_DIR}/demo/schemas/korvel.swf)
  else()
    korvel_package_file(KORVEL.SWF ${KORVEL_PACKAGE_DIR}/korvel.swf)
  endif()

  # The alert sounds are generated at build time (tools/sounds); without the generator
  # the package carries none and the client runs silent.
  if(NOT TARGET korvel_demo_sounds AND EXISTS ${CMAKE_SOURCE_DIR}/tools/sounds/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tools/sounds ${CMAKE_BINARY_DIR}/tools/sounds)
  endif()
  if(TARGET korvel_demo_sounds)
    foreach(pair BEEP1.WAV:beep1.wav BEEP2.WAV:beep2.wav BEEP3.WAV:beep3.wav BEEP4.WAV:beep4.wav
                 MSGBEEP.WAV:msgbeep.wav BEEP_DISCONNECTED.WAV:beep_disconnected.wav)
      string(REPLACE ":" ";" parts ${pair})
      list(GET parts 0 res)
      list(GET parts 1 file)
      korvel_package_file(${res} ${CMAKE_BINARY_DIR}/demo/Audio/${file})
    endforeach()
  endif()

  set(KORVEL_PACKAGE_ENTRIES "${entries}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/korvel_package.qrc.in ${KORVEL_PACKAGE_BUILD_DIR}/korvel_package.qrc @ONLY)
  qt_add_resources(sources ${KORVEL_PACKAGE_BUILD_DIR}/korvel_package.qrc)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
