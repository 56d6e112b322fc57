# Installs Quorlin as a desktop program (executable, desktop entry, icons, AppStream metainfo,
# manual page, Debian copyright and changelog) and, in a top-level build, describes its .deb for
# CPack.
include(GNUInstallDirs)

set(QUORLIN_APP_ID example.marrowick.Quorlin)
set(QUORLIN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUORLIN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorlin)

# The changelog records releases; its newest entry must be the project's version, and gives the
# metainfo its release date.
file(STRINGS ${QUORLIN_PACKAGING_DIR}/changelog quorlin_changelog_head LIMIT_COUNT 1)
if(NOT quorlin_changelog_head MATCHES "^quorlin \\(([^)]+)\\)")
    message(FATAL_ERROR "packaging/changelog: the first line names no version")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog: newest entry is ${CMAKE_MATCH_1}, the project is "
                        "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()
file(STRINGS ${QUORLIN_PACKAGING_DIR}/changelog quorlin_changelog_trailer REGEX "^ -- "
     LIMIT_COUNT 1)
if(NOT quorlin_changelog_trailer MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/changelog: the newest entry's trailer has no date")
endif()
# Dates there are written as `date -R` writes them: "Tue, 22 Dec 2026 06:00:00 +0000".
set(quorlin_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(quorlin_month_numbers 01 02 03 04 05 06 07 08 09 10 11 12)
list(FIND quorlin_months ${CMAKE_MATCH_2} quorlin_month_index)
list(GET quorlin_month_numbers ${quorlin_month_index} quorlin_month)
set(QUORLIN_RELEASE_DATE "${CMAKE_MATCH_3}-${quorlin_month}-${CMAKE_MATCH_1}")

set(QUORLIN_METAINFO ${PROJECT_BINARY_DIR}/packaging/${QUORLIN_APP_ID}.metainfo.xml)
configure_file(${QUORLIN_PACKAGING_DIR}/${QUORLIN_APP_ID}.metainfo.xml.in ${QUORLIN_METAINFO}
               @ONLY)

# Debian wants these compressed at the highest level and without a time stamp.
set(QUORLIN_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
set(QUORLIN_MANUAL_GZ ${PROJECT_BINARY_DIR}/packaging/quorlin.1.gz)
foreach(compressed ${QUORLIN_CHANGELOG_GZ} ${QUORLIN_MANUAL_GZ})
    get_filename_component(name ${compressed} NAME_WLE)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND gzip -9nc ${QUORLIN_PACKAGING_DIR}/${name} > ${compressed}
                       DEPENDS ${QUORLIN_PACKAGING_DIR}/${name} VERBATIM)
endforeach()
add_custom_target(quorlin_compressed_docs DEPENDS ${QUORLIN_CHANGELOG_GZ} ${QUORLIN_MANUAL_GZ})
add_dependencies(quorlin quorlin_compressed_docs)

install(TARGETS quorlin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORLIN_PACKAGING_DIR}/${QUORLIN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${QUORLIN_METAINFO} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${QUORLIN_PACKAGING_DIR}/icons/quorlin-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            RENAME quorlin.png)
endforeach()
install(FILES ${QUORLIN_PACKAGING_DIR}/icons/quorlin.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${QUORLIN_PACKAGING_DIR}/copyright ${QUORLIN_CHANGELOG_GZ}
        DESTINATION ${QUORLIN_DOC_DIR})
install(FILES ${QUORLIN_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# CPack writes its configuration into the top build directory, which belongs to a parent project
# when there is one.
if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlin)
set(CPACK_PACKAGE_VENDOR Marrowick)
set(CPACK_PACKAGE_CONTACT "Marrowick <marrowick@marrowick.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop browser for SQL Server, MySQL, Access and ODBC databases")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorlin connects through ODBC to a Microsoft SQL Server, a MySQL or MariaDB\n"
    "server, an Access database file or any ODBC data source. It lists the tables\n"
    "and views, shows a table in an editable grid with a record navigator, finds\n"
    "the rows whose chosen field contains a keyword and runs any SQL statement.\n"
    "Its user interface is in Simplified Chinese.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The libraries come from dpkg-shlibdeps; these the program loads at run time: Qt's Chinese texts
# and a font that draws Chinese, and libsecret, which the keyring library opens to reach the
# Secret Service.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-translations-l10n, fonts-noto-cjk | fonts-wqy-zenhei | fonts-droid-fallback, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, odbc-mariadb, odbc-mdbtools, libsqliteodbc")
include(CPack)
