# The Debian package (make package): glzp_VERSION_ARCH.deb by CPack, dependencies from
# dpkg-shlibdeps, and libmosquitto1, which the programs load rather than link. With
# GLZP_DEBIAN_DOCS the documentation follows Debian's layout: the licence in the
# copyright file (so no separate LICENSE), a compressed changelog and the lintian
# overrides.
option(GLZP_DEBIAN_DOCS "Install the documentation as the Debian package wants it" OFF)

set(GLZP_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
if(GLZP_DEBIAN_DOCS)
  configure_file(${GLZP_DEBIAN_DIR}/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
  set(changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/debian/changelog > ${changelog}
                     DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${changelog})
  install(FILES ${GLZP_DEBIAN_DIR}/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${GLZP_DEBIAN_DIR}/lintian-overrides DESTINATION share/lintian/overrides
          RENAME glzp)
else()
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# A stripped install (cpack, cmake --install --strip) also drops the compilers' notes in
# .comment from the programs, as Debian's dh_strip does.
function(glzp_install_without_comment)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program ${ARGN})
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endfunction()
glzp_install_without_comment(glzp glzp-sim glzp-history)

# After glzpd's install rules (packaging/Service.cmake), so the package knows them.
function(glzp_package)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME glzp)
  set(CPACK_PACKAGE_VENDOR "The GLZP console authors")
  set(CPACK_PACKAGE_CONTACT "The GLZP console authors <maintainers@users.noreply.c-seed-a916ab8d.example>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator console for a model railway central unit")
  set(CPACK_PACKAGE_DESCRIPTION
      "glzp shows a live table of a digital model railway central unit's eight
controllers, its clock and its last turnout on an 80 x 25 colour text
screen, and sends changes typed into a range-checked field editor over one
serial line (9600 8N1, a poll once a second). It supervises the line,
shows when the central unit stops answering, and picks a USB adapter up
again when it is plugged back in.
.
glzp-sim, a central unit simulator on a pseudo-terminal, lets the console
be tried without hardware.")
  if(TARGET glzpd)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "
.
glzpd owns the line for several operators: it polls the central unit and
publishes its state to an MQTT broker (Mosquitto), where consoles, a
read-only board for visitors and home automation read it, and puts the
operators' checked commands on the line. Its systemd service is installed
disabled. glzp-history shows what glzpd recorded: each value changed, each
command with who sent it, and the table as it stood at any time.")
    # The settings are a conffile; the postinst makes the service's user.
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${GLZP_DEBIAN_DIR}/conffiles ${GLZP_DEBIAN_DIR}/postinst)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  endif()
  set(CPACK_PACKAGE_INSTALL_DIRECTORY glzp)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libmosquitto is loaded at run time, so dpkg-shlibdeps does not see it. Its functions
  # are there since 1.6; the system's certificates for mqtts:// came with 2.0.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmosquitto1 (>= 2.0)")
  include(CPack)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL glzp_package)
