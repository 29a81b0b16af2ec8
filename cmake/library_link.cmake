# quorlan_link_shared(TARGET [STATIC_RUNTIME] [LAZY]): the link of a shared
# library made of the library's objects (the library itself, and the start-up
# benchmark's variants of it, linked the same way).
#   Only the version script's names are exported. Calls inside the library
#   bind to its own functions at link time (-Bsymbolic-functions), so the
#   loader resolves no symbol for them at start; the exported data objects
#   stay interposable, as programs with copy relocations of them need.
#   STATIC_RUNTIME links the C++ runtime, libgcc and Nettle into the library,
#   their symbols hidden: it then needs only the C library, libcrypt and the
#   loader. LAZY undoes the hardened build's immediate binding (-z now).
function(quorlan_link_shared target)
  cmake_parse_arguments(L "STATIC_RUNTIME;LAZY" "" "" ${ARGN})
  add_dependencies(${target} quorlan_map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUORLAN_MAP})
  target_link_options(${target} PRIVATE LINKER:--version-script=${QUORLAN_MAP}
                      LINKER:-Bsymbolic-functions)
  # Under the sanitizers their runtime comes with the executable.
  if(NOT QUORLAN_SANITIZE)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
  if(L_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--exclude-libs,ALL)
    target_link_libraries(${target} PRIVATE ${CRYPT_LIB} ${NETTLE_STATIC_LIB})
  else()
    target_link_libraries(${target} PRIVATE ${QUORLAN_LINK_LIBS})
  endif()
  if(L_LAZY)
    target_link_options(${target} PRIVATE LINKER:-z,lazy)
  endif()
endfunction()
