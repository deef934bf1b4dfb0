# framewright(1), made from the command's own help at build time so that it never drifts from
# it, and installed compressed as Debian expects.
set(FRAMEWRIGHT_MAN_PAGE ${CMAKE_BINARY_DIR}/man/framewright.1)
add_custom_command(
  OUTPUT ${FRAMEWRIGHT_MAN_PAGE} ${FRAMEWRIGHT_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/man_page.sh $<TARGET_FILE:framewright_cli>
          ${PROJECT_VERSION} ${FRAMEWRIGHT_MAN_PAGE} ${PROJECT_SOURCE_DIR}/README.md
  # -n: no name or time stamp in the header, so the same page compresses to the same bytes.
  COMMAND sh -c "gzip -9n -c '${FRAMEWRIGHT_MAN_PAGE}' > '${FRAMEWRIGHT_MAN_PAGE}.gz'"
  DEPENDS framewright_cli $<TARGET_FILE:framewright_cli> ${PROJECT_SOURCE_DIR}/cmake/man_page.sh
          ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Writing framewright(1) from the command's help"
  VERBATIM)
add_custom_target(framewright_man_page ALL DEPENDS ${FRAMEWRIGHT_MAN_PAGE}.gz)
install(FILES ${FRAMEWRIGHT_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# framewright-serve is what `framewright serve` and `framewright sign` start; the page describes
# both.
install(CODE "file(CREATE_LINK framewright.1.gz
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/framewright-serve.1.gz\"
  SYMBOLIC)")
