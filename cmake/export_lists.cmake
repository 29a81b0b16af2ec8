# Reads the per-subsystem export lists: one symbol per line, '#' starts a
# comment. A comment line "# since VERSION" dates the symbols after it in
# the same list (the release that first exported them); symbols before any
# such line date from QUORLAN_ABI_FIRST (1.0.0, the first release).
#
# read_export_lists(LISTS SYMBOLS_OUT SINCE_OUT): SYMBOLS_OUT gets the
# symbols in list order, SINCE_OUT the release of each, at the same index.
set(QUORLAN_ABI_FIRST 1.0.0)
function(read_export_lists lists symbols_out since_out)
  set(symbols "")
  set(since "")
  foreach(export_list IN LISTS lists)
    set(version ${QUORLAN_ABI_FIRST})
    file(STRINGS ${export_list} lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*since[ \t]+([0-9][0-9.]*)[ \t]*$")
        set(version ${CMAKE_MATCH_1})
      endif()
      string(REGEX REPLACE "#.*" "" line "${line}")
      string(STRIP "${line}" line)
      if(NOT line STREQUAL "")
        list(APPEND symbols "${line}")
        list(APPEND since "${version}")
      endif()
    endforeach()
  endforeach()
  set(${symbols_out} "${symbols}" PARENT_SCOPE)
  set(${since_out} "${since}" PARENT_SCOPE)
endfunction()
