# What `cmake --install` and `cpack -G DEB` lay out, one component per Debian package:
#   radirivo          the program, the template of its program folder, the desktop entry and icons
#   radirivo-service  the web service, its systemd unit, configuration file, nginx site and man page
#   libtarvesh        the scanner control library, its SANE source manager and tarvesh-scan
#   libtarvesh-dev    the headers, the link to the library and the pkg-config file
# scripts/package.sh builds them in Release; each package's dependencies are found by
# dpkg-shlibdeps, and those it cannot see are named with the versions this build used.
# A description's first line is its synopsis; CPack indents the lines after it and marks
# an empty one as a paragraph break.
set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(packages)

# ">= the version installed here", and "<< the next minor version" as well where
# upper stays ON (plugins that must match the Qt the program was built with).
function(radirivo_deb_dependency out package upper)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
                  OUTPUT_VARIABLE version RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR version STREQUAL "")
    message(WARNING "Debian package ${package} is not installed: depending on it without a version")
    set(${out} "${package}" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "-[^-]*$" "" upstream "${version}")     # no Debian revision
  string(REGEX REPLACE "\\+.*$" "" upstream "${upstream}")      # no repack suffix
  set(range "${package} (>= ${upstream})")
  if(upper AND upstream MATCHES "^([0-9]+:)?([0-9]+)\\.([0-9]+)")
    math(EXPR next "${CMAKE_MATCH_3} + 1")
    string(APPEND range ", ${package} (<< ${CMAKE_MATCH_1}${CMAKE_MATCH_2}.${next}~)")
  endif()
  set(${out} "${range}" PARENT_SCOPE)
endfunction()

# The copyright and the changelog every package carries in /usr/share/doc/<package>.
function(radirivo_package_docs package)
  set(PACKAGE ${package})
  set(dir ${PROJECT_BINARY_DIR}/packaging/${package})
  configure_file(${pkg}/changelog.in ${dir}/changelog @ONLY)
  add_custom_command(OUTPUT ${dir}/changelog.gz
    COMMAND gzip -9nf -k ${dir}/changelog
    DEPENDS ${dir}/changelog VERBATIM)
  add_custom_target(radirivo_docs_${package} ALL DEPENDS ${dir}/changelog.gz)
  install(FILES ${pkg}/copyright ${dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          COMPONENT ${package})
endfunction()

# A man page, compressed as Debian keeps them.
function(radirivo_man_page page section component)
  set(out ${PROJECT_BINARY_DIR}/packaging/man/${page}.${section}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/man
    COMMAND sh -c "gzip -9n -c '${pkg}/${component}/${page}.${section}' > '${out}'"
    DEPENDS ${pkg}/${component}/${page}.${section} VERBATIM)
  add_custom_target(radirivo_man_${page} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

if(RADIRIVO_WITH_APP)
  install(TARGETS radirivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT radirivo)
  install(FILES ${pkg}/radirivo/radirivo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT radirivo)
  radirivo_man_page(radirivo 1 radirivo)
  radirivo_package_docs(radirivo)
  list(APPEND packages radirivo)
  set(CPACK_DEBIAN_RADIRIVO_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_RADIRIVO_DESCRIPTION "blood-glucose diary with trend charts, printing and upload
radirivo keeps the fasting and post-meal blood-glucose readings of a person
with diabetes, charts them against their normal upper limit, prints the
charts and uploads the readings to a radirivo web service.

Its interface is Chinese. Each user's readings and settings live in a folder
of their own, made from the installed template on first start.")
  set(app_deps)
  foreach(dep qt6-qpa-plugins libqt6sql6-sqlite)
    radirivo_deb_dependency(d ${dep} ON)
    list(APPEND app_deps "${d}")
  endforeach()
  # Qt's TLS plugin loads libssl at run time, where dpkg-shlibdeps cannot see it;
  # https addresses are checked against the system's store that ca-certificates keeps.
  foreach(dep fonts-wqy-zenhei libssl3 ca-certificates)
    radirivo_deb_dependency(d ${dep} OFF)
    list(APPEND app_deps "${d}")
  endforeach()
  string(JOIN ", " CPACK_DEBIAN_RADIRIVO_PACKAGE_DEPENDS ${app_deps})
  radirivo_deb_dependency(CPACK_DEBIAN_RADIRIVO_PACKAGE_RECOMMENDS qt6-translations-l10n ON)
endif()

if(RADIRIVO_WITH_SERVICE)
  install(TARGETS radirivo-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT radirivo-service)
  install(FILES ${pkg}/radirivo-service/radirivo-service.service DESTINATION /lib/systemd/system
          COMPONENT radirivo-service)
  install(FILES ${pkg}/radirivo-service/radirivo-service.conf DESTINATION /etc/radirivo-service
          COMPONENT radirivo-service)
  # nginx in front, for the operator to enable (radirivo-service(8)).
  install(FILES ${pkg}/radirivo-service/nginx-site DESTINATION /etc/nginx/sites-available
          RENAME radirivo-service COMPONENT radirivo-service)
  radirivo_man_page(radirivo-service 8 radirivo-service)
  radirivo_package_docs(radirivo-service)
  list(APPEND packages radirivo-service)
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/radirivo-service/conffiles
       "/etc/radirivo-service/radirivo-service.conf\n/etc/nginx/sites-available/radirivo-service\n")
  set(CPACK_DEBIAN_RADIRIVO-SERVICE_PACKAGE_CONTROL_EXTRA
      ${pkg}/radirivo-service/postinst ${pkg}/radirivo-service/prerm ${pkg}/radirivo-service/postrm
      ${PROJECT_BINARY_DIR}/packaging/radirivo-service/conffiles)
  set(CPACK_DEBIAN_RADIRIVO-SERVICE_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_RADIRIVO-SERVICE_DESCRIPTION "web service of the radirivo blood-glucose diary
radirivo-service answers the radirivo desktop program: accounts and their
logins, the upload of readings with every earlier copy kept, information
articles and their categories, the version announcement and the pictures
the program shows.

It keeps its data in SQLite, or on a PostgreSQL server that several service
processes share. The package runs it as a systemd service under a user of
its own, and holds an nginx site that puts TLS in front of one or several
processes.")
  # libpq5's shlibs name no version: the one built against is the least it takes.
  set(service_deps)
  foreach(dep adduser init-system-helpers libpq5)
    radirivo_deb_dependency(d ${dep} OFF)
    list(APPEND service_deps "${d}")
  endforeach()
  string(JOIN ", " CPACK_DEBIAN_RADIRIVO-SERVICE_PACKAGE_DEPENDS ${service_deps})
  set(CPACK_DEBIAN_RADIRIVO-SERVICE_PACKAGE_SUGGESTS "nginx, postgresql")
endif()

if(RADIRIVO_WITH_SCANNER)
  install(TARGETS tarvesh LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libtarvesh
          NAMELINK_COMPONENT libtarvesh-dev
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Beside the library, where the control looks for its source manager.
  install(TARGETS tarvesh-sane-dsm LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libtarvesh
          NAMELINK_SKIP PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(TARGETS tarvesh-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libtarvesh)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/scanner/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT libtarvesh-dev)
  configure_file(${pkg}/libtarvesh/tarvesh.pc.in ${PROJECT_BINARY_DIR}/packaging/tarvesh.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/tarvesh.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT libtarvesh-dev)
  radirivo_man_page(tarvesh-scan 1 libtarvesh)
  radirivo_package_docs(libtarvesh)
  radirivo_package_docs(libtarvesh-dev)
  list(APPEND packages libtarvesh libtarvesh-dev)
  set(CPACK_DEBIAN_LIBTARVESH_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_LIBTARVESH_PACKAGE_CONTROL_EXTRA ${pkg}/libtarvesh/triggers)
  set(CPACK_DEBIAN_LIBTARVESH_DESCRIPTION "Tarvesh scanner control library
Tarvesh drives a scanner through a TWAIN-style source manager and hands each
page to its host, as a JPEG file it writes or as a bitmap in memory, through
a plain C interface. Its source manager drives scanners through SANE.

This package holds the library, the SANE source manager and tarvesh-scan, a
command-line host.")
  set(CPACK_DEBIAN_LIBTARVESH-DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_LIBTARVESH-DEV_PACKAGE_DEPENDS "libtarvesh (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_LIBTARVESH-DEV_DESCRIPTION "Tarvesh scanner control library (development files)
Tarvesh drives a scanner through a TWAIN-style source manager and hands each
page to its host through a plain C interface.

This package holds the headers, the link to the library and its pkg-config
file.")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME radirivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The radirivo developers <radirivo@example.org>")
set(CPACK_PACKAGE_VENDOR "The radirivo developers")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${packages})
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
foreach(p ${packages})
  string(TOUPPER ${p} P)
  set(CPACK_DEBIAN_${P}_PACKAGE_NAME ${p})
  set(CPACK_COMPONENT_${P}_DISPLAY_NAME ${p})
endforeach()
include(CPack)
