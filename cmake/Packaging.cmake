# Install rules for what ships beside the programs (manual pages, the
# administrator's guide, the example menus) and the Debian package settings.
# The programs install themselves (shell/ and tool/).
#
#   cmake --install BUILD --prefix /usr/local
#   cpack --config BUILD/CPackConfig.cmake -G DEB -B OUTDIR

include(GNUInstallDirs)

# Manual pages: installed compressed (gzip -9n: no name or time stamp, so the
# package is reproducible), or as they are when there is no gzip.
find_program(QUILN_GZIP gzip)
set(quiln_manpages quiln.1 quilseal.1 quiln.conf.5)
set(quiln_man_outputs)
foreach(page IN LISTS quiln_manpages)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  set(src ${PROJECT_SOURCE_DIR}/doc/${page})
  if(QUILN_GZIP)
    set(out ${PROJECT_BINARY_DIR}/doc/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
      COMMAND ${QUILN_GZIP} -9 -n -c ${src} > ${out}
      DEPENDS ${src} VERBATIM)
    list(APPEND quiln_man_outputs ${out})
  else()
    set(out ${src})
  endif()
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
if(quiln_man_outputs)
  add_custom_target(quiln_manpages ALL DEPENDS ${quiln_man_outputs})
endif()

# The guide, the README and its pictures keep their places relative to each
# other, so the README's links work where it is installed; and the examples
# a new user starts from.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc/pictures/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc/pictures
        FILES_MATCHING PATTERN "demo-*.png")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.mnu")

# Debian package: cpack -G DEB.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quiln)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "quiln developers")
set(CPACK_PACKAGE_CONTACT "quiln developers <quiln@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode menu shell for terminals")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "An administrator writes a menu file of nested menus, their items and the\n\
command lines each item runs, with optional menu, exit and master\n\
passwords. quiln shows the menus as framed windows on an 80 x 25 screen,\n\
runs the chosen item's commands and comes back to the same place.\n\
The companion tool quilseal scrambles a menu file so that its passwords\n\
are not readable at a glance (this is not encryption).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# Library dependencies from dpkg-shlibdeps (package dpkg-dev) when it is
# there; otherwise the two runtime libraries by name.
find_program(QUILN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libncursesw6, libcrypt1")
endif()
include(CPack)
