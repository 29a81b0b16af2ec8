# Toolchain file of the 32-bit ARM build (Debian's arm-linux-gnueabihf),
# prepared by scripts/cross-prepare armhf.
set(QUORLAN_CROSS_ARCH armhf)
set(QUORLAN_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
