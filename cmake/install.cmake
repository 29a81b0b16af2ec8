# Installation: library, headers, pkg-config file, CMake package, in three
# components (runtime, dev, tool) as the Debian packages split them.
install(TARGETS quorlan EXPORT quorlanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(DIRECTORY include/quorlan DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# The schema records' declarations, made from the catalogue, beside conf.h.
install(FILES ${QUORLAN_SCHEMA_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorlan
  COMPONENT dev)

# A hand install into a prefix of its own finds the library from the
# program's place (a run path of $ORIGIN/../lib/<triplet>), so that it starts
# without a loader cache update. Installed under /usr (the packages), where
# the library is in the loader's own directory, the program carries none:
# decided by the prefix the install uses, given or configured.
file(RELATIVE_PATH QUORLAN_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(quorlan_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${QUORLAN_BIN_TO_LIB}")
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quorlan_tool>\")
  endif()" COMPONENT tool)

# The pkg-config file names the absolute prefix it is installed under: the
# one given to cmake --install --prefix when there is one, else the
# configured one. The template is filled in twice: the build's settings now,
# the prefix when installing.
set(QUORLAN_PC_PREFIX "@QUORLAN_PC_PREFIX@")
configure_file(cmake/quorlan.pc.in ${CMAKE_BINARY_DIR}/quorlan.pc.in @ONLY)
install(CODE "
  file(READ \"${CMAKE_BINARY_DIR}/quorlan.pc.in\" pc)
  string(REPLACE \"@QUORLAN_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/install/quorlan.pc\" \"\${pc}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"${CMAKE_BINARY_DIR}/install/quorlan.pc\")" COMPONENT dev)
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
