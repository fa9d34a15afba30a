# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Installation layout, with the checks of the manual pages and of the systemd
# unit:
#
#   cmake --install <build> [--prefix /usr]   the programs, their manual pages and the unit
#
# The Debian source package (debian/) installs through these rules;
# packaging/build-packages builds and checks it.

include(GNUInstallDirs)

set(TANDREL_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(TANDREL_MAN_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/tandrel.8)
set(TANDREL_EXPLAIN_MAN_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/tandrel-explain.8)
set(TANDREL_UNIT ${TANDREL_PACKAGING_DIR}/tandrel@.service)
# Where system units belong on Debian 12 and 13 alike: since the merge of /usr
# a package must install nothing under /lib, and Debian 13's lintian rejects
# it (aliased-location); Debian 12's lintian takes this path as standard too.
set(TANDREL_SYSTEM_UNIT_DIR /usr/lib/systemd/system
    CACHE PATH "Directory the package installs the systemd unit into")
# The Debian changelog, the manual pages and the project must agree on the
# version, or the package would describe a release it does not contain. The
# changelog's version is the project's with a Debian revision (0.4.0-1); a
# rebuild of the same source for a stable Debian release
# (packaging/build-packages) adds an entry of its own first, for that version
# with a suffix such as ~deb12u1.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog tandrel_changelog_head LIMIT_COUNT 1)
if(NOT tandrel_changelog_head MATCHES "^tandrel \\(${PROJECT_VERSION}-[0-9]+(~deb[0-9]+u[0-9]+)?\\) ")
  message(FATAL_ERROR "debian/changelog starts with \"${tandrel_changelog_head}\"; "
                      "its newest entry must be for version ${PROJECT_VERSION}")
endif()
foreach(page ${TANDREL_MAN_PAGE} ${TANDREL_EXPLAIN_MAN_PAGE})
  file(STRINGS ${page} tandrel_man_title REGEX "^\\.TH ")
  if(NOT tandrel_man_title MATCHES "\"tandrel ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "${page} has \"${tandrel_man_title}\"; "
                        "its title line must name \"tandrel ${PROJECT_VERSION}\"")
  endif()
endforeach()

install(TARGETS tandrel tandrel-explain RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(FILES ${TANDREL_MAN_PAGE} ${TANDREL_EXPLAIN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
# A template: which bond record file to use is the administrator's choice,
# so installing the package enables and starts nothing.
install(FILES ${TANDREL_UNIT} DESTINATION ${TANDREL_SYSTEM_UNIT_DIR})

if(TANDREL_TESTS)
  add_test(NAME man_page
           COMMAND ${TANDREL_PACKAGING_DIR}/check-man-page ${TANDREL_MAN_PAGE} ${TANDREL_UNIT})
  add_test(NAME explain_man_page COMMAND ${TANDREL_PACKAGING_DIR}/check-man-page ${TANDREL_EXPLAIN_MAN_PAGE})
  set_tests_properties(man_page explain_man_page PROPERTIES LABELS docs SKIP_RETURN_CODE 77)
  add_test(NAME systemd_unit
           COMMAND ${TANDREL_PACKAGING_DIR}/check-unit ${TANDREL_UNIT} $<TARGET_FILE:tandrel>
                   $<TARGET_FILE:tandrel-explain>)
  set_tests_properties(systemd_unit PROPERTIES LABELS docs SKIP_RETURN_CODE 77)
  # The upstream release: its tarball is the same from any clone, and uscan,
  # through debian/watch, takes it only with a good signature. Each checks
  # the commit, not the build, so like the other docs tests they run in one
  # build only (scripts/test).
  add_test(NAME release_tarball COMMAND ${TANDREL_PACKAGING_DIR}/check-release-tarball
                                        ${CMAKE_CURRENT_BINARY_DIR}/release-tarball-test)
  add_test(NAME release_watch COMMAND ${TANDREL_PACKAGING_DIR}/check-watch
                                      ${CMAKE_CURRENT_BINARY_DIR}/release-watch-test)
  set_tests_properties(release_tarball release_watch PROPERTIES LABELS "docs;release" SKIP_RETURN_CODE 77)
endif()

# What a package build compiles for its tests (debian/rules): the programs, the
# core's unit tests and the hardening check's samples, the tests that need
# neither root, a virtual machine nor the network; not the rest of the suite.
# The sanitizer and fuzzing builds have no hardening check (tests/CMakeLists.txt),
# and no package is built from them.
if(TANDREL_TESTS AND NOT TANDREL_SANITIZE AND NOT TANDREL_FUZZ)
  get_property(tandrel_hardening_targets DIRECTORY tests/hardening PROPERTY BUILDSYSTEM_TARGETS)
  add_custom_target(tandrel_package_tests)
  add_dependencies(tandrel_package_tests tandrel tandrel-explain util_test bondfile_test info_check_test
                   ${tandrel_hardening_targets})
endif()
