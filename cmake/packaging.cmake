# What the Debian source package (debian/) takes from the build: the symbols
# file of libquorlan1, made from the same export lists as the version
# script, so that a program built against a symbol depends on the release
# that first exported it (debian/rules hands it to dh_makeshlibs).
set(QUORLAN_SYMBOLS_FILE ${CMAKE_BINARY_DIR}/packaging/libquorlan1.symbols)
add_custom_command(OUTPUT ${QUORLAN_SYMBOLS_FILE}
  COMMAND ${CMAKE_COMMAND} -DOUT=${QUORLAN_SYMBOLS_FILE} -DEXPORT_LISTS=${QUORLAN_EXPORT_LISTS_ARG}
          -DSONAME=libquorlan.so.1 -DPACKAGE=libquorlan1 -DDEV_PACKAGE=libquorlan-dev
          -P ${CMAKE_SOURCE_DIR}/cmake/make_symbols_file.cmake
  DEPENDS ${QUORLAN_EXPORT_LISTS} ${CMAKE_SOURCE_DIR}/cmake/make_symbols_file.cmake
          ${CMAKE_SOURCE_DIR}/cmake/export_lists.cmake
  COMMENT "Generating the symbols file of libquorlan1")
add_custom_target(quorlan_symbols ALL DEPENDS ${QUORLAN_SYMBOLS_FILE})

# The package's changelog is the one record of releases: its newest entry
# must be this version, so that a release that forgets it fails here, not
# in the archive.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog)
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog _top LIMIT_COUNT 1)
if(NOT _top MATCHES "^quorlan \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog: the newest entry is not ${PROJECT_VERSION}: ${_top}")
endif()
