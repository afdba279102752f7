# glzpd as a service: the program and its manual page, and in the Debian package the
# systemd unit, its system user (sysusers.d), the example settings as a conffile under
# /etc/glzp and a postinst that makes the user; the example broker configuration (and,
# outside the package, the unit and settings as examples) under the documentation. The
# built visitors' board installs itself under share/glzp/board (board/CMakeLists.txt).
# Called at the end of the top directory, so it sees the glzpd target wherever that is
# made; without it only the examples are installed.
#
# The unit, the settings and the broker's example name the package's paths (/usr/bin,
# /etc/glzp, /usr/share/glzp). Installed under another prefix they name that prefix's
# instead; cmake --install --prefix decides it only when it runs, so the paths are put in
# then, as GNUInstallDirs would make them absolute (/etc beside /usr, /etc/opt/NAME beside
# /opt/NAME, PREFIX/etc elsewhere).
function(glzp_install_for_prefix source destination)
  get_filename_component(name ${source} NAME)
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(prefix STREQUAL \"/usr\")
      set(etc /etc)
    elseif(prefix MATCHES \"^/opt/(.+)\")
      set(etc \"/etc/opt/\${CMAKE_MATCH_1}\")
    else()
      set(etc \"\${prefix}/${CMAKE_INSTALL_SYSCONFDIR}\")
    endif()
    file(READ \"${source}\" text)
    string(REPLACE /usr/bin/ \"\${prefix}/${CMAKE_INSTALL_BINDIR}/\" text \"\${text}\")
    string(REPLACE /usr/share/glzp/ \"\${prefix}/${CMAKE_INSTALL_DATADIR}/glzp/\" text \"\${text}\")
    string(REPLACE /etc/glzp/ \"\${etc}/glzp/\" text \"\${text}\")
    set(directory \"${destination}\")
    if(NOT IS_ABSOLUTE \"\${directory}\")
      set(directory \"\${prefix}/\${directory}\")
    endif()
    file(WRITE \"${CMAKE_BINARY_DIR}/prefixed/${name}\" \"\${text}\")
    file(INSTALL DESTINATION \"\${directory}\" TYPE FILE FILES \"${CMAKE_BINARY_DIR}/prefixed/${name}\")")
endfunction()

function(glzp_install_service)
  set(examples ${CMAKE_INSTALL_DOCDIR}/examples)
  set(mosquitto ${CMAKE_SOURCE_DIR}/packaging/mosquitto)
  glzp_install_for_prefix(${mosquitto}/glzp.conf ${examples})
  install(FILES ${mosquitto}/glzp.acl ${mosquitto}/glzp-board.acl DESTINATION ${examples})
  # A show's bridge, and the broker that faces the public, which serves the board.
  glzp_install_for_prefix(${mosquitto}/glzp-public.conf ${examples})
  install(FILES ${mosquitto}/glzp-bridge.conf ${mosquitto}/glzp-public.acl
                ${mosquitto}/glzp-public-board.acl DESTINATION ${examples})
  if(NOT TARGET glzpd)
    return()
  endif()
  install(TARGETS glzpd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  glzp_install_without_comment(glzpd)
  install(FILES ${CMAKE_BINARY_DIR}/man/glzpd.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(systemd ${CMAKE_SOURCE_DIR}/packaging/systemd)
  set(settings ${CMAKE_SOURCE_DIR}/packaging/glzpd.toml)
  if(GLZP_DEBIAN_DOCS)
    # The package's paths are Debian's: the unit names /usr/bin/glzpd and /etc/glzp.
    glzp_install_for_prefix(${systemd}/glzpd.service lib/systemd/system)
    install(FILES ${systemd}/glzpd.sysusers DESTINATION lib/sysusers.d RENAME glzpd.conf)
    glzp_install_for_prefix(${settings} /etc/glzp)
  else()
    glzp_install_for_prefix(${systemd}/glzpd.service ${examples})
    glzp_install_for_prefix(${settings} ${examples})
    install(FILES ${systemd}/glzpd.sysusers DESTINATION ${examples})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL glzp_install_service)
