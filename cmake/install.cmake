# Installation: library, headers, pkg-config file, CMake package, and the
# copyright and changelog every package carries. Each install component
# becomes one Debian package.
set(QUORLAN_COMPONENTS runtime dev tool)
set(QUORLAN_PACKAGES libquorlan1 libquorlan-dev quorlan)
install(TARGETS quorlan EXPORT quorlanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(DIRECTORY include/quorlan DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# The schema records' declarations, made from the catalogue, beside conf.h.
install(FILES ${QUORLAN_SCHEMA_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorlan
  COMPONENT dev)

# The program finds the library from its own place, so that it starts after
# a hand install into any prefix without a loader cache update (under /usr
# the path is the loader's own directory anyway).
file(RELATIVE_PATH QUORLAN_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(quorlan_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${QUORLAN_BIN_TO_LIB}")

# The pkg-config file finds its prefix from its own place, so an installed
# tree can be moved (and the tests install into a temporary prefix).
string(REGEX REPLACE "[^/]+" ".." QUORLAN_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(cmake/quorlan.pc.in ${CMAKE_BINARY_DIR}/quorlan.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quorlan.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/quorlanConfig.cmake.in
  ${CMAKE_BINARY_DIR}/quorlanConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quorlan)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/quorlanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(EXPORT quorlanTargets NAMESPACE quorlan::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quorlan COMPONENT dev)
install(FILES ${CMAKE_BINARY_DIR}/quorlanConfig.cmake ${CMAKE_BINARY_DIR}/quorlanConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quorlan COMPONENT dev)

# Copyright and changelog, once per package (Debian wants them in each
# package's own documentation directory). The changelog's newest entry must
# be this version: a release that forgets it fails here, not in the archive.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog _top LIMIT_COUNT 1)
if(NOT _top MATCHES "^quorlan \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not ${PROJECT_VERSION}: ${_top}")
endif()
set(QUORLAN_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${QUORLAN_CHANGELOG_GZ}
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/packaging/changelog
          ${QUORLAN_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(quorlan_changelog ALL DEPENDS ${QUORLAN_CHANGELOG_GZ})
foreach(component package IN ZIP_LISTS QUORLAN_COMPONENTS QUORLAN_PACKAGES)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${QUORLAN_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
