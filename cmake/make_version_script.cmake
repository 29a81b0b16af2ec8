# Builds the linker version script from the per-subsystem export lists
# (see export_lists.cmake). Everything else stays local.
include(${CMAKE_CURRENT_LIST_DIR}/export_lists.cmake)
string(REPLACE "," ";" export_lists "${EXPORT_LISTS}")
read_export_lists("${export_lists}" symbols since)
list(SORT symbols)
set(text "QUORLAN_1 {\n  global:\n")
foreach(s IN LISTS symbols)
  string(APPEND text "    ${s};\n")
endforeach()
string(APPEND text "  local: *;\n};\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
