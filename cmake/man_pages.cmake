# Manual pages: every man/*.<section> page is installed compressed into its
# section, and every further name its NAME line lists becomes a link to it
# (a family page names all its functions). Section 3 goes with the
# development files, every other section with the program.
file(GLOB QUORLAN_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.[0-9])
set(QUORLAN_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(_man_outputs "")
foreach(page IN LISTS QUORLAN_MAN_PAGES)
  get_filename_component(file_name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${file_name})
  string(REGEX REPLACE "\\.[0-9]$" "" name ${file_name})
  if(section STREQUAL "3")
    set(component dev)
  else()
    set(component tool)
  endif()
  set(gz ${QUORLAN_MAN_DIR}/man${section}/${file_name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${page} ${gz}
    DEPENDS ${page} VERBATIM)
  list(APPEND _man_outputs ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})

  # The NAME line: "a, b, c \- what they do" on the line after ".SH NAME".
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  file(STRINGS ${page} lines)
  list(FIND lines ".SH NAME" at)
  if(at LESS 0)
    message(FATAL_ERROR "${page}: no NAME section")
  endif()
  math(EXPR at "${at} + 1")
  list(GET lines ${at} name_line)
  string(REGEX REPLACE " *\\\\-.*" "" names "${name_line}")
  string(REGEX REPLACE "[ ,]+" ";" names "${names}")
  file(MAKE_DIRECTORY ${QUORLAN_MAN_DIR}/man${section})
  foreach(other IN LISTS names)
    if(NOT other STREQUAL name)
      set(link ${QUORLAN_MAN_DIR}/man${section}/${other}.${section}.gz)
      file(CREATE_LINK ${file_name}.gz ${link} SYMBOLIC)
      install(FILES ${link} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
    endif()
  endforeach()
endforeach()
add_custom_target(quorlan_man_pages ALL DEPENDS ${_man_outputs})
