# What `make install` puts under the prefix, what `make uninstall` takes away
# again, and the Debian package (`make package`) that holds the same files.

# Manual pages, compressed as man(1) finds them and Debian ships them.
find_program(KOMBU_GZIP gzip REQUIRED)
set(kombu_manual_pages)
foreach(page kombu.1 prmconv.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${KOMBU_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page})
  list(APPEND kombu_manual_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(kombu_manual_pages ALL DEPENDS ${kombu_manual_pages})

install(TARGETS kombu prmconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiled entry in the layout tic made (k/kombu), and its source for
# hosts that compile it themselves.
install(DIRECTORY ${CMAKE_BINARY_DIR}/terminfo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/terminfo)
install(FILES ${kombu_terminfo_source} DESTINATION ${CMAKE_INSTALL_DATADIR}/kombu)
install(FILES ${kombu_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Uninstalling removes exactly what installing with the same prefix puts
# there (found by installing into a scratch folder), under $DESTDIR.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DKOMBU_BUILD_DIR=${CMAKE_BINARY_DIR} -DKOMBU_PREFIX=${CMAKE_INSTALL_PREFIX}
          -DKOMBU_DATA_FOLDER=${CMAKE_INSTALL_DATADIR}/kombu -DKOMBU_DOC_FOLDER=${CMAKE_INSTALL_DOCDIR}
          -DKOMBU_TERMINFO_FOLDER=${CMAKE_INSTALL_DATADIR}/terminfo
          -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

# The Debian package: the same files under /usr.  The package's version is
# the program's own ("1.01a Rel.1.1" becomes 1.01a+rel1.1).
file(STRINGS ${CMAKE_SOURCE_DIR}/src/core/core.h kombu_version_line REGEX "versionText\\[\\] = \"")
string(REGEX REPLACE ".*versionText\\[\\] = \"([^\"]*)\".*" "\\1" kombu_version_text "${kombu_version_line}")
string(REPLACE " Rel." "+rel" kombu_package_version "${kombu_version_text}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kombu)
set(CPACK_PACKAGE_VERSION ${kombu_package_version})
set(CPACK_PACKAGE_CONTACT "KOMBU developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VT282 (Japanese VT220) terminal emulator with the PC-9801 text screen")
set(CPACK_PACKAGE_DESCRIPTION "KOMBU makes the terminal it runs in behave as a DEC VT282 on the NEC
PC-9801's 80 x 25 text screen, talking to a serial device, a TCP
connection or a program in a pty, in Shift-JIS or DEC Kanji.  It has
login and send strings, macro files, a log, file send, back scroll, a
shell escape and two settings screens.  prmconv converts a parameter
file of the previous release.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The file transfers run lrzsz's programs; Kermit's gkermit is wanted too.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gkermit")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
