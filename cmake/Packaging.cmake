# The Debian package: `cpack -G DEB` in the build folder packs what `cmake --install` puts
# under /usr, with the documents Debian asks of every package and `Depends` found by
# dpkg-shlibdeps from the programs' own libraries.

set(vesk_package_files ${PROJECT_SOURCE_DIR}/resources/package)
set(vesk_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})

# Debian wants the changelog and the manual pages compressed without a time stamp, so the
# package is the same on every build; they are made when the project is configured.
function(vesk_gzip source target)
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
configure_file(${vesk_package_files}/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
vesk_gzip(${PROJECT_BINARY_DIR}/package/changelog ${PROJECT_BINARY_DIR}/package/changelog.gz)
foreach(page vesk-ftp.1 vesk-ftp-cli.1)
  configure_file(${vesk_package_files}/${page} ${PROJECT_BINARY_DIR}/package/${page} @ONLY)
  vesk_gzip(${PROJECT_BINARY_DIR}/package/${page} ${PROJECT_BINARY_DIR}/package/${page}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/package/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${vesk_package_files}/copyright ${PROJECT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${vesk_doc_dir})
configure_file(${PROJECT_SOURCE_DIR}/resources/io.github.vesk_ftp.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/package/io.github.vesk_ftp.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/io.github.vesk_ftp.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VESK Software")
set(CPACK_PACKAGE_CONTACT "VESK Software <vesk-ftp@vesk.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed programs carry no debugging information (the build may be RelWithDebInfo).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-pane FTP client with a protocol log")
# The synopsis above is the control field's first line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VESK FTP shows the local file system on the left, the FTP server on the
right and a numbered, coloured log of every command and reply below. Files
and whole folder trees move either way in binary, ASCII or automatic mode,
over plain FTP or FTP over TLS, in active or passive mode, over IPv4 or IPv6.
Its user-visible text is Spanish.

The package also holds vesk-ftp-cli, the same FTP engine as a command-line
program.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.vesk.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but used: Qt's own Spanish texts, the system's certificate authorities for TLS,
# and the desktop's "open" for local files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, qt6-translations-l10n, xdg-utils")
include(CPack)
