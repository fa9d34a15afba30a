# Installation layout and the Debian package's control file, with the checks
# of the manual page and of the systemd unit.
#
#   cmake --install <build> [--prefix /usr]   the programs, their manual pages and docs
#   <build>/deb/control                       the package's control file, less the
#                                             fields only the build can know
#
# packaging/build-deb stages the install tree, builds the package with
# dpkg-deb and runs lintian on it.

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
set(TANDREL_MAINTAINER
    "Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>"
    CACHE STRING "Maintainer named in the Debian package")

# The Debian changelog, the manual page and the project must agree on the
# version, or the package would describe a release it does not contain.
file(STRINGS ${TANDREL_PACKAGING_DIR}/changelog tandrel_changelog_head LIMIT_COUNT 1)
if(NOT tandrel_changelog_head MATCHES "^tandrel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${tandrel_changelog_head}\"; "
                      "its newest entry must be for version ${PROJECT_VERSION}")
endif()
foreach(page ${TANDREL_MAN_PAGE} ${TANDREL_EXPLAIN_MAN_PAGE})
  file(STRINGS ${page} tandrel_man_title REGEX "^\\.TH ")
  if(NOT tandrel_man_title MATCHES "\"tandrel ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "${page} has \"${tandrel_man_title}\"; "
                        "its title line must name \"tandrel ${PROJECT_VERSION}\"")
  endif()
endforeach()

# Debian wants manual pages and changelogs compressed with gzip -9, without a
# name or time stamp in the header so that rebuilds give the same bytes.
find_program(TANDREL_GZIP gzip REQUIRED)
set(tandrel_compressed)
foreach(pair "${TANDREL_MAN_PAGE}|tandrel.8.gz" "${TANDREL_EXPLAIN_MAN_PAGE}|tandrel-explain.8.gz"
             "${TANDREL_PACKAGING_DIR}/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${output}
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${TANDREL_GZIP} ${source}
            ${CMAKE_CURRENT_BINARY_DIR}/${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM)
  list(APPEND tandrel_compressed ${CMAKE_CURRENT_BINARY_DIR}/${output})
endforeach()
add_custom_target(tandrel_docs ALL DEPENDS ${tandrel_compressed})

install(TARGETS tandrel tandrel-explain RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
# A stripped binary also loses the sections that only record the build
# tools, as Debian's own stripping does (cmake --install --strip).
foreach(program tandrel tandrel-explain)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tandrel.8.gz ${CMAKE_CURRENT_BINARY_DIR}/tandrel-explain.8.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${TANDREL_PACKAGING_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The binary is static on purpose (it must run before the daemon, with
# nothing else loaded); lintian is told so.
install(FILES ${TANDREL_PACKAGING_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tandrel)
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
endif()

configure_file(${TANDREL_PACKAGING_DIR}/control.in ${CMAKE_BINARY_DIR}/deb/control @ONLY)
