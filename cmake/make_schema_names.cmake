# The names of the schema records, made from the catalogue lines so that
# the catalogue is their only source: the public declarations
# (quorlan/conf_schema.h, which conf.h includes and which is installed
# beside it) and the export list the version script is built from.
#
#   include(make_schema_names.cmake) with CATALOGUE, OPTION_LISTS, HEADER and
#   EXPORTS set. Files are rewritten only when their text changes.

function(quorlan_schema_ids file pattern out)
  file(STRINGS ${file} lines REGEX "^${pattern}\\(")
  set(ids "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Z]+)\\( *([^ ,)]+)" _ "${line}")
    list(APPEND ids "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  endforeach()
  set(${out} "${ids}" PARENT_SCOPE)
endfunction()

# "    a, b, c,\n    d;" wrapped within 99 columns.
function(quorlan_wrapped_names names out)
  set(text "")
  set(row "   ")
  list(LENGTH names count)
  set(i 0)
  foreach(n IN LISTS names)
    math(EXPR i "${i} + 1")
    if(i EQUAL count)
      set(word " ${n};")
    else()
      set(word " ${n},")
    endif()
    string(LENGTH "${row}${word}" width)
    if(width GREATER 99)
      string(APPEND text "${row}\n")
      set(row "   ")
    endif()
    string(APPEND row "${word}")
  endforeach()
  string(APPEND text "${row}\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(quorlan_write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

quorlan_schema_ids(${CATALOGUE} "(UNTITLED|SUBMENU|ITEM|PARAM|ENTRY)" _entries)
quorlan_schema_ids(${OPTION_LISTS} "(OPTIONS|SLICE)" _lists)
set(_menus "")
set(_params "")
foreach(e IN LISTS _entries)
  string(REPLACE ":" ";" pair "${e}")
  list(GET pair 0 macro)
  list(GET pair 1 id)
  if(NOT macro STREQUAL "PARAM")
    list(APPEND _menus "menulist${id}")
  endif()
  if(macro STREQUAL "ITEM" OR macro STREQUAL "PARAM")
    list(APPEND _params "paralist${id}")
  endif()
endforeach()
set(_options "")
foreach(e IN LISTS _lists)
  string(REPLACE ":" ";" pair "${e}")
  list(GET pair 1 name)
  list(APPEND _options "${name}")
endforeach()

quorlan_wrapped_names("${_menus}" _menu_text)
quorlan_wrapped_names("${_params}" _param_text)
quorlan_wrapped_names("${_options}" _option_text)
quorlan_write_if_changed(${HEADER} "/* The schema records, one object per catalogue line. Made from the
 * library's catalogue when it is built: change the catalogue, not this
 * file. Included by quorlan/conf.h. */
#ifndef QUORLAN_CONF_SCHEMA_H
#define QUORLAN_CONF_SCHEMA_H

#include \"quorlan/conf.h\"

QUORLAN_BEGIN_DECLS

/* The records: \"menulist\" + id and \"paralist\" + id, the id being the
 * entry's menu positions (after 9: \"A\" to \"G\"). A ParamDef shares the id of
 * its entry except where an entry points to another: 4211 to 421, 421111 to
 * 42111, 12l to 141. paralist1129 has no entry. */
QUORLAN_API extern const MenuItem
${_menu_text}
QUORLAN_API extern const ParamDef
${_param_text}
QUORLAN_API extern const OptionList
${_option_text}
QUORLAN_END_DECLS

#endif
")

set(_exports "# Schema tables: option lists, settings (paralist + id), menu entries (menulist + id)\n")
foreach(n IN LISTS _options _params _menus)
  string(APPEND _exports "${n}\n")
endforeach()
quorlan_write_if_changed(${EXPORTS} "${_exports}")
