# Install rules for what ships beside the programs (manual pages, the
# administrator's guide, the example menus, the copyright file and the
# changelog) and the Debian package settings. The programs install
# themselves; their hardening is the top CMakeLists.txt's.
#
#   cmake --install BUILD --prefix /usr/local
#   cpack --config BUILD/CPackConfig.cmake -G DEB -B OUTDIR
#
# QUILN_MAINTAINER is the one place of the maintainer's name and address: the
# package's Maintainer field, the changelog's trailer and the copyright
# file's contact. Set it when building a package to hand out:
#   cmake -B build/release -DQUILN_MAINTAINER="Jane Doe <jane@example.net>"

include(GNUInstallDirs)

set(QUILN_MAINTAINER "quiln maintainers <quiln@example.org>"
    CACHE STRING "Name and address of the package maintainer (Debian Maintainer field)")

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

# The README, the guide and the pictures lie side by side in the doc
# directory (no doc/doc/): the installed README is the source one with its
# "doc/" link prefix dropped, so its links work where it is installed; the
# guide's "pictures/" links work in both places as they are.
set(quiln_readme ${PROJECT_BINARY_DIR}/doc/README.md)
file(READ ${PROJECT_SOURCE_DIR}/README.md quiln_readme_text)
string(REPLACE "](doc/" "](" quiln_readme_text "${quiln_readme_text}")
file(CONFIGURE OUTPUT ${quiln_readme} CONTENT "${quiln_readme_text}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
install(FILES ${quiln_readme} ${PROJECT_SOURCE_DIR}/doc/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc/pictures/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/pictures
        FILES_MATCHING PATTERN "*.png")

# Debian's copyright file (plain) and changelog (gzip -9n), at the names
# dpkg and lintian look for.
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(QUILN_GZIP)
  set(quiln_changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  add_custom_command(OUTPUT ${quiln_changelog}
    COMMAND ${QUILN_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/doc/changelog > ${quiln_changelog}
    DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog VERBATIM)
  add_custom_target(quiln_changelog ALL DEPENDS ${quiln_changelog})
else()
  set(quiln_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
endif()
install(FILES ${quiln_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.mnu")

# Debian package: cpack -G DEB.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quiln)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "quiln developers")
set(CPACK_PACKAGE_CONTACT "${QUILN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILN_MAINTAINER}")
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
# /usr/bin/quiln in /etc/shells while the package is installed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies from dpkg-shlibdeps (package dpkg-dev) when it is
# there; otherwise the shared libraries the programs keep, by name.
# libcrypt is loaded at the first password check, not linked, so
# dpkg-shlibdeps cannot see it: it is named by hand.
find_program(QUILN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcrypt1")
else()
  set(quiln_depends "libc6")
  if(NOT QUILN_CXX_RUNTIME_LINKED_IN)
    string(APPEND quiln_depends ", libstdc++6")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${quiln_depends}, libtinfo6, libcrypt1")
endif()
# A build with ncurses linked in (QUILN_STATIC_CURSES) is for measuring on
# this machine: it would miss the distribution's ncurses fixes and ship
# ncurses without its notice, so cpack refuses it.
set(CPACK_QUILN_CURSES_LINKED_IN ${QUILN_CURSES_LINKED_IN})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-project.cmake)
include(CPack)
