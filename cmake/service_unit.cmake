# The systemd unit of `framewright serve`, installed where systemd finds units under the prefix
# (lib/systemd/system: /usr/lib/systemd/system for the package, /usr/local/lib/systemd/system for
# `cmake --install` with the default prefix), with ExecStart naming the command where this same
# installation puts it. The prefix is the one of the installation itself (CPack installs into
# /usr whatever the build was configured with), so the unit is written at install time.
install(CODE "
  set(FRAMEWRIGHT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/deploy/systemd/framewright-serve@.service.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/framewright-serve@.service\"
    @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/framewright-serve@.service\")
")
