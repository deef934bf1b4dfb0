# `make package`: one Debian package, framewright_<version>_amd64.deb, holding what the install
# rules put under the prefix, installed under /usr. The libraries it needs are found by
# dpkg-shlibdeps from the binaries, so the dependencies follow the build machine's libraries.
set(FRAMEWRIGHT_MAINTAINER "Tessarine <support@tessarine.example>")

# Debian wants a copyright file and a changelog for every package, in the package's own folder.
set(FRAMEWRIGHT_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/framewright)
# Honours SOURCE_DATE_EPOCH, for packages that build to the same bytes.
string(TIMESTAMP FRAMEWRIGHT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
  ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/debian/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${FRAMEWRIGHT_PACKAGE_DOCDIR})

# Debian wants every shared object in a library folder to carry its name; the media module is
# opened by path, so the name changes nothing at run time.
target_link_options(framewright_media PRIVATE -Wl,-soname,$<TARGET_FILE_NAME:framewright_media>)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME framewright)
set(CPACK_PACKAGE_VENDOR Tessarine)
set(CPACK_PACKAGE_CONTACT ${FRAMEWRIGHT_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture and media component, its command and HTTP server")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Framewright loads pictures of many formats (BMP, PCX, TGA, PGM, PICT,
WMF/EMF, PNG, JPEG, TIFF, EPS previews) or a frame of a video, edits them
and writes JPEG or BMP. Programs load it in-process through its automation
interface; the framewright command drives it from scripts and serves
pictures over HTTP.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: deploy/local-cluster is a Python program, and the front it starts and
# the configuration it ships are nginx's.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
# The Python module is built for one minor version of python3.
if(FRAMEWRIGHT_PYTHON_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${FRAMEWRIGHT_PYTHON_DEPENDS}")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nginx")
# A package with a shared library tells dpkg-shlibdeps of its users which package provides it
# (shlibs) and has ldconfig's cache refreshed by a trigger. CPack's own shlibs option would also
# add maintainer scripts that call ldconfig directly, which Debian no longer wants.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/shlibs.in ${CMAKE_BINARY_DIR}/debian/shlibs @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/debian/shlibs ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The build keeps debug information for profiling; the package does not need it.
set(CPACK_STRIP_FILES ON)
# One package with everything, whatever components the install rules name.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
