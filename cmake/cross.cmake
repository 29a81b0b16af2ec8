# The common part of the cross toolchain files (armhf.cmake, s390x.cmake):
# they set QUORLAN_CROSS_ARCH, QUORLAN_CROSS_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR and include this. scripts/cross-prepare unpacks the
# compilers into CACHE/ARCH/tools and the target libraries into
# CACHE/ARCH/target (a whole sysroot where QUORLAN_CROSS_SYSROOT is set).
set(CMAKE_SYSTEM_NAME Linux)
if(NOT QUORLAN_CROSS_CACHE)
  if(DEFINED ENV{QUORLAN_CROSS_CACHE})
    set(QUORLAN_CROSS_CACHE $ENV{QUORLAN_CROSS_CACHE})
  else()
    set(QUORLAN_CROSS_CACHE /var/cache/quorlan-cross)
  endif()
endif()
set(_cross ${QUORLAN_CROSS_CACHE}/${QUORLAN_CROSS_ARCH})
set(_target ${_cross}/target)
set(CMAKE_C_COMPILER ${_cross}/tools/usr/bin/${QUORLAN_CROSS_TRIPLET}-gcc-12)
set(CMAKE_CXX_COMPILER ${_cross}/tools/usr/bin/${QUORLAN_CROSS_TRIPLET}-g++-12)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORLAN_CROSS_TRIPLET})

# The flags go into the compilers' own flags, not only into CMake's sysroot
# setting, so that the tests that call the compilers themselves (the
# interface and layout checks, the installed-tree consumers) build for the
# same target. The libraries the unpacked ones need are found at link time
# through -rpath-link, at run time through the emulator's path prefix
# (scripts/cross-env).
set(_flags "-Wl,-rpath-link=${_target}/usr/lib/${QUORLAN_CROSS_TRIPLET}")
if(QUORLAN_CROSS_SYSROOT)
  set(CMAKE_SYSROOT ${_target})
  string(PREPEND _flags "--sysroot=${_target} ")
else()
  # The target's libraries are co-installed on the host; the unpacked ones
  # come first.
  set(CMAKE_FIND_ROOT_PATH ${_target} /)
endif()
set(CMAKE_C_FLAGS_INIT "${_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_flags}")

# Never the host's x86 libraries; programs (cmake, the peers) are the host's.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake
    /lib/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
