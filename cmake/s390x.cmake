# Toolchain file of the big-endian 64-bit build (Debian's s390x-linux-gnu)
# over a sysroot unpacked by scripts/cross-prepare s390x.
set(QUORLAN_CROSS_ARCH s390x)
set(QUORLAN_CROSS_TRIPLET s390x-linux-gnu)
set(QUORLAN_CROSS_SYSROOT ON)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
