# The protections a distribution turns on for every package, for the
# library, the program, the tests and the benchmarks alike, plus what the
# compilers here support beyond them. QUORLAN_HARDENING=OFF leaves them all
# out (a comparison build). Each compiler flag is kept only where the
# compiler of the build takes it, so the 32-bit and the cross builds get
# what applies to their processor (-fcf-protection only on x86).
option(QUORLAN_HARDENING "Stack protector, fortified calls, stack-clash and control-flow protection, full RELRO" ON)

# Executables are linked as PIE by POSITION_INDEPENDENT_CODE (CMP0083),
# whatever the compiler's own default.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

if(NOT QUORLAN_HARDENING)
  return()
endif()

include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
set(_hardening_flags -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  list(APPEND _hardening_flags -fcf-protection)
endif()
foreach(flag IN LISTS _hardening_flags)
  string(MAKE_C_IDENTIFIER "QUORLAN_HAS${flag}" var)
  check_c_compiler_flag(${flag} ${var}_C)
  check_cxx_compiler_flag(${flag} ${var}_CXX)
  if(${var}_C AND ${var}_CXX)
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(-Wformat -Werror=format-security)

# Fortified calls need the optimiser and are left to the sanitizers where
# those run (they replace the same functions and warn about the pair). The
# definition goes through CMake, which ignores CPPFLAGS; a level already
# given in the compiler flags (dpkg-buildflags' own) is kept, not redefined.
if(NOT QUORLAN_SANITIZE AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

# Full RELRO: the relocations are resolved at start and their pages made
# read-only before the program runs (the start-up cost is measured by
# bench_startup).
add_link_options(LINKER:-z,relro LINKER:-z,now)
