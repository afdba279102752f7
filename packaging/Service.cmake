# glzpd as a service: the program and its manual page, and in the Debian package the
# systemd unit, its system user (sysusers.d), the example settings as a conffile under
# /etc/glzp and a postinst that makes the user; the example broker configuration (and,
# outside the package, the unit and settings as examples) under the documentation. The
# built visitors' board installs itself under share/glzp/board (board/CMakeLists.txt).
# Called at the end of the top directory, so it sees the glzpd target wherever that is
# made; without it only the examples are installed.
function(glzp_install_service)
  set(examples ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/mosquitto/glzp.conf
                ${CMAKE_SOURCE_DIR}/packaging/mosquitto/glzp.acl DESTINATION ${examples})
  if(NOT TARGET glzpd)
    return()
  endif()
  install(TARGETS glzpd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  glzp_install_without_comment(glzpd)
  install(FILES ${CMAKE_BINARY_DIR}/man/glzpd.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(systemd ${CMAKE_SOURCE_DIR}/packaging/systemd)
  if(GLZP_DEBIAN_DOCS)
    # The package's paths are Debian's: the unit names /usr/bin/glzpd and /etc/glzp.
    install(FILES ${systemd}/glzpd.service DESTINATION lib/systemd/system)
    install(FILES ${systemd}/glzpd.sysusers DESTINATION lib/sysusers.d RENAME glzpd.conf)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/glzpd.toml DESTINATION /etc/glzp)
  else()
    install(FILES ${systemd}/glzpd.service ${systemd}/glzpd.sysusers
                  ${CMAKE_SOURCE_DIR}/packaging/glzpd.toml DESTINATION ${examples})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL glzp_install_service)
