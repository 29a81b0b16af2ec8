# Debian packages (cpack -G DEB): libquorlan1 (the library), libquorlan-dev
# (headers, pkg-config file, CMake package, manual pages of section 3) and
# quorlan (the program), each with its -dbgsym package of debug symbols.
set(QUORLAN_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)

# libquorlan1's control files as the package will hold them: the symbols
# file, from the export lists, and the trigger that refreshes the loader
# cache. Beside them the library at its packaged place, so that shlibdeps
# finds it for the program and reads its symbols file there (it takes the
# directory holding DEBIAN/ for the library's package).
set(QUORLAN_LIB_PACKAGE_ROOT ${QUORLAN_PACKAGING_DIR}/libquorlan1)
set(QUORLAN_SYMBOLS_FILE ${QUORLAN_LIB_PACKAGE_ROOT}/DEBIAN/symbols)
add_custom_command(OUTPUT ${QUORLAN_SYMBOLS_FILE}
  COMMAND ${CMAKE_COMMAND} -DOUT=${QUORLAN_SYMBOLS_FILE} -DEXPORT_LISTS=${QUORLAN_EXPORT_LISTS_ARG}
          -DSONAME=libquorlan.so.1 -DPACKAGE=libquorlan1 -DDEV_PACKAGE=libquorlan-dev
          -P ${CMAKE_SOURCE_DIR}/cmake/make_symbols_file.cmake
  DEPENDS ${QUORLAN_EXPORT_LISTS} ${CMAKE_SOURCE_DIR}/cmake/make_symbols_file.cmake
          ${CMAKE_SOURCE_DIR}/cmake/export_lists.cmake
  COMMENT "Generating the symbols file of libquorlan1")
add_custom_target(quorlan_symbols ALL DEPENDS ${QUORLAN_SYMBOLS_FILE})
configure_file(packaging/libquorlan1.triggers ${QUORLAN_LIB_PACKAGE_ROOT}/DEBIAN/triggers COPYONLY)
file(MAKE_DIRECTORY ${QUORLAN_LIB_PACKAGE_ROOT}/${CMAKE_INSTALL_LIBDIR})
file(CREATE_LINK ${CMAKE_BINARY_DIR}/libquorlan.so.1
  ${QUORLAN_LIB_PACKAGE_ROOT}/${CMAKE_INSTALL_LIBDIR}/libquorlan.so.1 SYMBOLIC)

set(CPACK_PACKAGE_NAME quorlan)
set(CPACK_PACKAGE_VENDOR "libquorlan developers")
set(CPACK_PACKAGE_CONTACT "libquorlan developers <quorlan@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${QUORLAN_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The architecture of what was built (the 32-bit build makes i386 packages
# on an amd64 machine), not of the machine.
if(CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian asks a shlibs file of every library package, symbols file or not.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# cpack strips the binaries and keeps what it took in <package>-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The program's own library is not installed on the machine that builds the
# packages: shlibdeps finds it in libquorlan1's tree above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QUORLAN_LIB_PACKAGE_ROOT}/${CMAKE_INSTALL_LIBDIR})
# A cross build (cmake/cross.cmake) links libraries unpacked for its target,
# which are not in the package database: shlibdeps looks for them there.
if(QUORLAN_CROSS_ARCH)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
       ${QUORLAN_CROSS_CACHE}/${QUORLAN_CROSS_ARCH}/target/usr/lib/${QUORLAN_CROSS_TRIPLET})
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquorlan1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${QUORLAN_SYMBOLS_FILE} ${QUORLAN_LIB_PACKAGE_ROOT}/DEBIAN/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "support library of a serial console server
The common library every program of the serial console server appliance
loads: configuration files and their schema, the shared database in
System V shared memory, serial lines and login banners, PAM service files,
local accounts and RADIUS logins, sensors with their event and data logs,
e-mail and SNMP trap notification, syslog output and the network state.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquorlan-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libquorlan1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "support library of a serial console server - development files
The C11 headers of the library's interface, its pkg-config file and CMake
package, and a manual page for every function, for building the
appliance's programs against libquorlan1.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME quorlan)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)
# What the demonstration starts as its receivers and clients.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "msmtp, snmptrapd, snmp, python3-aiosmtpd, freeradius")
set(CPACK_COMPONENT_TOOL_DESCRIPTION "settings, shared database and demonstration tool of a serial console server
The quorlan program reads and changes the appliance's settings with the
labels, defaults and option texts of their schema, creates, inspects and
removes the shared database, shows the stored event log, and runs a
demonstration of a whole port connection in a private sandbox.")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_finish.cmake)
include(CPack)
