# Installation and the Debian package (cpack -G DEB in the build folder).
#
# The installed client is a site installation: it carries no standalone package and
# runs from a working folder of each user's own, seeded from the site file
# <sysconfdir>/korvel/client.ini (app/SiteInstallation.h). With KORVEL_STANDALONE (the
# default, for the demo from source) the korvel of the build folder carries the demo
# package and the installed program is a second link of the same code without it
# (<build>/site/korvel); without KORVEL_STANDALONE the build folder's korvel is the site
# program itself.
#
# Installed:
#   bin/korvel, bin/korvel-sim
#   share/korvel/{schemas,Language,Audio,web}   demo schematics, translation, sounds, web runtime
#   share/applications/korvel.desktop, share/icons/hicolor/scalable/apps/korvel.svg
#   share/man/man1/korvel.1.gz, korvel-sim.1.gz    made from the programs' --help
#   <sysconfdir>/korvel/client.ini, plant.json      site configuration, the simulator's plant
#   /etc/default/korvel-sim, /lib/systemd/system/korvel-sim.service

# The package's prefix, /usr, unless the builder chooses another (a local installation
# from source: -DCMAKE_INSTALL_PREFIX=/usr/local). The generated files name it.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Install prefix ${CMAKE_INSTALL_PREFIX}: the Debian package (cpack -G DEB) needs /usr")
endif()
include(GNUInstallDirs)
# Installing and packaging take what the build made (scripts/build.sh first) instead of
# building every test and benchmark again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KORVEL_PACKAGE_MAINTAINER "Korvel developers <korvel@example.org>" CACHE STRING
    "Maintainer named by the Debian package")
set(KORVEL_DATADIR ${CMAKE_INSTALL_DATADIR}/korvel)
set(KORVEL_FULL_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/korvel)
set(KORVEL_FULL_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/korvel)
set(KORVEL_UNITDIR /lib/systemd/system)
set(KORVEL_GEN_DIR ${CMAKE_BINARY_DIR}/install)
# Reproducible dates (SOURCE_DATE_EPOCH when set).
string(TIMESTAMP KORVEL_BUILD_DATE "%Y-%m-%d" UTC)

# The installed client.
if(KORVEL_STANDALONE)
  add_executable(korvel_site app/main.cpp)
  target_link_libraries(korvel_site PRIVATE korvel_ui)
  set_target_properties(korvel_site PROPERTIES OUTPUT_NAME korvel ENABLE_EXPORTS ON
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)
  set(KORVEL_INSTALLED_CLIENT korvel_site)
else()
  set(KORVEL_INSTALLED_CLIENT korvel)
endif()
# The site file and the shared files relative to the program, so that a tree unpacked
# below another root (dpkg -x) finds its own.
file(RELATIVE_PATH KORVEL_SITE_CONFIG_REL ${CMAKE_INSTALL_FULL_BINDIR} ${KORVEL_FULL_SYSCONFDIR})
file(RELATIVE_PATH KORVEL_DATA_REL ${CMAKE_INSTALL_FULL_BINDIR} ${KORVEL_FULL_DATADIR})
target_compile_definitions(${KORVEL_INSTALLED_CLIENT} PRIVATE
  KORVEL_SITE_CONFIG_DIR="${KORVEL_SITE_CONFIG_REL}" KORVEL_DATA_DIR="${KORVEL_DATA_REL}")

# Generated files: manual pages, the site configuration, the package's documents.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/install ${CMAKE_BINARY_DIR}/tools/install)
add_custom_command(
  OUTPUT ${KORVEL_GEN_DIR}/korvel.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_GEN_DIR}
  COMMAND korvel-install-docs man-client ${KORVEL_GEN_DIR}/korvel.1 --version ${PROJECT_VERSION}
          --date ${KORVEL_BUILD_DATE} --sysconfdir ${KORVEL_FULL_SYSCONFDIR} --datadir ${KORVEL_FULL_DATADIR}
  COMMAND gzip -9nf ${KORVEL_GEN_DIR}/korvel.1
  DEPENDS korvel-install-docs
  COMMENT "Writing the manual page korvel(1)" VERBATIM)
add_custom_command(
  OUTPUT ${KORVEL_GEN_DIR}/korvel-sim.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_GEN_DIR}
  COMMAND korvel-install-docs man-sim $<TARGET_FILE:korvel-sim> ${KORVEL_GEN_DIR}/korvel-sim.1
          --version ${PROJECT_VERSION} --date ${KORVEL_BUILD_DATE} --sysconfdir ${KORVEL_FULL_SYSCONFDIR}
          --unitdir ${KORVEL_UNITDIR}
  COMMAND gzip -9nf ${KORVEL_GEN_DIR}/korvel-sim.1
  DEPENDS korvel-install-docs korvel-sim
  COMMENT "Writing the manual page korvel-sim(1)" VERBATIM)
add_custom_command(
  OUTPUT ${KORVEL_GEN_DIR}/client.ini
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_GEN_DIR}
  COMMAND korvel-install-docs site-config ${KORVEL_GEN_DIR}/client.ini --datadir ${KORVEL_FULL_DATADIR}
  DEPENDS korvel-install-docs
  COMMENT "Writing the site configuration" VERBATIM)

set(KORVEL_DEB_RELEASE 1)
set(KORVEL_DEB_VERSION ${PROJECT_VERSION}-${KORVEL_DEB_RELEASE})
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${KORVEL_GEN_DIR}/changelog.Debian @ONLY)
set(KORVEL_RUFFLE_VERSION "")
set(KORVEL_RUFFLE_MIT "")
set(KORVEL_RUFFLE_PKG ${CMAKE_SOURCE_DIR}/web/node_modules/@ruffle-rs/ruffle)
if(EXISTS ${KORVEL_RUFFLE_PKG}/LICENSE_MIT)
  file(READ ${KORVEL_RUFFLE_PKG}/package.json ruffle_json)
  string(JSON KORVEL_RUFFLE_VERSION GET "${ruffle_json}" version)
  file(STRINGS ${KORVEL_RUFFLE_PKG}/LICENSE_MIT mit_lines)
  foreach(line IN LISTS mit_lines)
    if(line STREQUAL "")
      string(APPEND KORVEL_RUFFLE_MIT " .\n")
    else()
      string(APPEND KORVEL_RUFFLE_MIT " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" KORVEL_RUFFLE_MIT "${KORVEL_RUFFLE_MIT}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${KORVEL_GEN_DIR}/copyright @ONLY)
add_custom_command(
  OUTPUT ${KORVEL_GEN_DIR}/changelog.Debian.gz
  COMMAND gzip -9nc ${KORVEL_GEN_DIR}/changelog.Debian > ${KORVEL_GEN_DIR}/changelog.Debian.gz
  DEPENDS ${KORVEL_GEN_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(korvel_install_files ALL DEPENDS
  ${KORVEL_GEN_DIR}/korvel.1.gz ${KORVEL_GEN_DIR}/korvel-sim.1.gz ${KORVEL_GEN_DIR}/client.ini
  ${KORVEL_GEN_DIR}/changelog.Debian.gz)

# Programs, with their relocations read-only from the start (full RELRO).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(${KORVEL_INSTALLED_CLIENT} PRIVATE -Wl,-z,relro,-z,now)
  target_link_options(korvel-sim PRIVATE -Wl,-z,relro,-z,now)
endif()
install(TARGETS ${KORVEL_INSTALLED_CLIENT} korvel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Shared files.
install(DIRECTORY ${CMAKE_BINARY_DIR}/demo/schemas/ DESTINATION ${KORVEL_DATADIR}/schemas
        FILES_MATCHING PATTERN "*.swf" PATTERN "*.swf.cmds")
install(FILES ${CMAKE_SOURCE_DIR}/Language/english.lng DESTINATION ${KORVEL_DATADIR}/Language)
install(DIRECTORY ${CMAKE_BINARY_DIR}/demo/Audio/ DESTINATION ${KORVEL_DATADIR}/Audio FILES_MATCHING PATTERN "*.wav")
install(FILES ${CMAKE_BINARY_DIR}/web/shim.swf ${CMAKE_BINARY_DIR}/web/anchor.swf DESTINATION ${KORVEL_DATADIR}/web)
# Ruffle without its source maps; its licence texts are in the copyright file.
if(TARGET korvel_ruffle)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/web/ruffle/ DESTINATION ${KORVEL_DATADIR}/web/ruffle
          FILES_MATCHING PATTERN "*.js" PATTERN "*.wasm")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/korvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/korvel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${KORVEL_GEN_DIR}/korvel.1.gz ${KORVEL_GEN_DIR}/korvel-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KORVEL_GEN_DIR}/copyright ${KORVEL_GEN_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvel)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/korvel.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME korvel)

# Site configuration and the simulator's service.
install(FILES ${KORVEL_GEN_DIR}/client.ini DESTINATION ${KORVEL_FULL_SYSCONFDIR})
install(FILES ${CMAKE_SOURCE_DIR}/demo/plant.json DESTINATION ${KORVEL_FULL_SYSCONFDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/korvel-sim.default DESTINATION /etc/default RENAME korvel-sim)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/korvel-sim.service DESTINATION ${KORVEL_UNITDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "Korvel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORVEL_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvel.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator workstation client of a SCADA system for electrical networks")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Korvel keeps one TCP link to one of several redundant SCADA servers, logs the
operator in, shows live plant schematics bound to analog values, switch
states, controls and set points, and follows events, alarms, trends and
tables.
.
The package holds the client korvel, run from a per-user working folder
seeded from /etc/korvel/client.ini, and the SCADA server simulator korvel-sim
with a systemd unit for training workstations, the demo schematics, the
English translation, the alert sounds and the web player runtime.")
# Library dependencies from the programs (dpkg-shlibdeps; the web engine's shlibs bring
# its helper process libqt6webenginecore6-bin), and a font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cifs-utils, qt6-wayland")
file(WRITE ${KORVEL_GEN_DIR}/conffiles
  "${KORVEL_FULL_SYSCONFDIR}/client.ini\n${KORVEL_FULL_SYSCONFDIR}/plant.json\n/etc/default/korvel-sim\n")
# The maintainer scripts tell systemd about the simulator service (not enabled).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KORVEL_GEN_DIR}/conffiles ${CMAKE_SOURCE_DIR}/packaging/postinst
    ${CMAKE_SOURCE_DIR}/packaging/prerm ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Unit tests of the installation's parts (tests/install).
if(TARGET test_install)
  target_link_libraries(test_install PRIVATE korvel_install_docs)
  add_dependencies(test_install korvel_install_files)
endif()

# The package test: builds the package, unpacks it and runs the installed programs.
if(KORVEL_BUILD_TESTS)
  find_program(KORVEL_DPKG_DEB dpkg-deb)
  find_program(KORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KORVEL_DPKG_DEB AND KORVEL_DPKG_SHLIBDEPS)
    add_test(NAME install_package
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/package-test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(install_package PROPERTIES TIMEOUT 600 RUN_SERIAL ON
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
  else()
    message(STATUS "dpkg-dev is missing: the package test is left out (scripts/setup.sh installs it)")
  endif()
endif()
