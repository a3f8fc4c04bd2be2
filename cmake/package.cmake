# The Debian package: cpack -G DEB in a build folder (or scripts/package) makes
# quillant_VERSION_ARCH.deb from three install components, each placed where Debian wants it:
#   cgi     everything of the CGI folder's install   -> /usr/lib/quillant
#   admin   quillant-admin                           -> /usr/bin
#   debian  server configurations, units, cron and logrotate rules, docs, man
#                                                    -> /etc, /lib/systemd, /usr/libexec, /usr/share
# The server runs the programs where dpkg keeps them; QUILLANT_DATA in each server's
# configuration sends their files to /var/lib/quillant, and QUILLANT_SPOOL the visits that
# wait to /var/spool/quillant; postinst makes both.
if(NOT TARGET quillant-admin)
  message(STATUS "No Debian package: it holds quillant-admin, which this build leaves out")
  return()
endif()
set(QUILLANT_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/deploy/debian)
set(QUILLANT_PACKAGE_SITE /usr/lib/quillant)
set(QUILLANT_PACKAGE_DATA /var/lib/quillant)
set(QUILLANT_PACKAGE_SPOOL /var/spool/quillant)
set(QUILLANT_PACKAGE_PASSWORDS /etc/quillant/passwords)
set(PACKAGE_OUT ${CMAKE_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${PACKAGE_OUT})

# The package's version is the project's; its changelog names it first.
file(STRINGS ${QUILLANT_DEBIAN_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^quillant \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "deploy/debian/changelog must begin with an entry for quillant "
                      "(${PROJECT_VERSION}), the project's version; it begins: ${changelog_head}")
endif()

# Built from deploy/apache-quillant.conf at every change of it, with the package's folders.
add_custom_command(
    OUTPUT ${PACKAGE_OUT}/quillant.conf
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/deploy/apache-quillant.conf
            -DOUT=${PACKAGE_OUT}/quillant.conf -DSITE=${QUILLANT_PACKAGE_SITE}
            -DDATA=${QUILLANT_PACKAGE_DATA} -DSPOOL=${QUILLANT_PACKAGE_SPOOL}
            -DPASSWORDS=${QUILLANT_PACKAGE_PASSWORDS}
            -P ${CMAKE_SOURCE_DIR}/cmake/package_apache_conf.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/deploy/apache-quillant.conf
            ${CMAKE_SOURCE_DIR}/cmake/package_apache_conf.cmake
    COMMENT "Apache configuration of the package")

# Debian keeps the man page and the changelog compressed, without a time stamp (gzip -n).
find_program(PACKAGE_GZIP gzip REQUIRED)
set(PACKAGE_GZIPPED)
foreach(pair "quillant-admin.1;quillant-admin.1.gz" "quillant.8;quillant.8.gz"
             "changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 gzipped)
  add_custom_command(
      OUTPUT ${PACKAGE_OUT}/${gzipped}
      COMMAND ${PACKAGE_GZIP} -9 -n -c ${QUILLANT_DEBIAN_DIR}/${source} > ${PACKAGE_OUT}/${gzipped}
      DEPENDS ${QUILLANT_DEBIAN_DIR}/${source}
      VERBATIM)
  list(APPEND PACKAGE_GZIPPED ${PACKAGE_OUT}/${gzipped})
endforeach()
add_custom_target(quillant_package_files ALL
                  DEPENDS ${PACKAGE_OUT}/quillant.conf ${PACKAGE_GZIPPED})

macro(quillant_package_install kind destination)
  install(${kind} ${ARGN} DESTINATION ${destination} COMPONENT debian EXCLUDE_FROM_ALL)
endmacro()
quillant_package_install(FILES etc/apache2/conf-available ${PACKAGE_OUT}/quillant.conf)
quillant_package_install(FILES lib/systemd/system
    ${QUILLANT_DEBIAN_DIR}/quillant-rotate.service ${QUILLANT_DEBIAN_DIR}/quillant-rotate.timer
    ${QUILLANT_DEBIAN_DIR}/quillant-anonymise.service
    ${QUILLANT_DEBIAN_DIR}/quillant-anonymise.timer
    ${QUILLANT_DEBIAN_DIR}/quillant-drain.service ${QUILLANT_DEBIAN_DIR}/quillant-drain.timer)
quillant_package_install(FILES usr/share/doc/quillant
    ${QUILLANT_DEBIAN_DIR}/README.Debian ${QUILLANT_DEBIAN_DIR}/copyright
    ${PACKAGE_OUT}/changelog.gz)
# Each serves the package as it is installed; Apache's is the conffile's text.
quillant_package_install(FILES usr/share/doc/quillant/examples
    ${QUILLANT_DEBIAN_DIR}/examples/lighttpd-quillant.conf
    ${QUILLANT_DEBIAN_DIR}/examples/nginx-quillant.conf)
install(FILES ${PACKAGE_OUT}/quillant.conf DESTINATION usr/share/doc/quillant/examples
        RENAME apache-quillant.conf COMPONENT debian EXCLUDE_FROM_ALL)
quillant_package_install(FILES etc/logrotate.d ${QUILLANT_DEBIAN_DIR}/logrotate/quillant)
quillant_package_install(FILES etc/cron.d ${QUILLANT_DEBIAN_DIR}/cron.d/quillant)
quillant_package_install(PROGRAMS usr/libexec/quillant ${QUILLANT_DEBIAN_DIR}/quillant-anonymise)
quillant_package_install(FILES usr/share/man/man1 ${PACKAGE_OUT}/quillant-admin.1.gz)
quillant_package_install(FILES usr/share/man/man8 ${PACKAGE_OUT}/quillant.8.gz)
if(QUILLANT_STATIC AND NOT QUILLANT_SANITIZE)
  # Each request starts a program: linked statically, it starts fastest.
  install(FILES ${QUILLANT_DEBIAN_DIR}/lintian-overrides DESTINATION usr/share/lintian/overrides
          RENAME quillant COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# install(PROGRAMS) strips nothing: an install with --strip (CPack's too) strips every program
# of the CGI folder here, after all of them are in place.
string(CONFIGURE [=[
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB cgi_programs "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.exe")
    foreach(program ${cgi_programs})
      execute_process(COMMAND "@CMAKE_STRIP@" "${program}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
]=] strip_cgi_programs @ONLY)
install(CODE "${strip_cgi_programs}" COMPONENT cgi)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "The Quillant maintainers <maintainers@quillant.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "visitor book and visit counter as CGI programs")
file(READ ${QUILLANT_DEBIAN_DIR}/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# uap-core: the browser database the report reads at run time (without it, the 40-character
# tables). PCRE2 and libyaml are linked in statically; a dynamic build's shlibdeps names them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "apache2 | httpd-cgi, uap-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "apache2-utils")
if(NOT QUILLANT_STATIC OR QUILLANT_SANITIZE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${QUILLANT_DEBIAN_DIR}/conffiles ${QUILLANT_DEBIAN_DIR}/postinst
    ${QUILLANT_DEBIAN_DIR}/prerm ${QUILLANT_DEBIAN_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};quillant;cgi;/usr/lib/quillant"
    "${CMAKE_BINARY_DIR};quillant;admin;/usr"
    "${CMAKE_BINARY_DIR};quillant;debian;/")
include(CPack)
