# Builds the Debian symbols file of the library package from the same
# export lists as the version script, so that a program built against a
# symbol depends on the release that first exported it.
#   -DOUT=file -DEXPORT_LISTS=a,b,... -DSONAME=libquorlan.so.1
#   -DPACKAGE=libquorlan1 -DDEV_PACKAGE=libquorlan-dev
include(${CMAKE_CURRENT_LIST_DIR}/export_lists.cmake)
string(REPLACE "," ";" export_lists "${EXPORT_LISTS}")
read_export_lists("${export_lists}" symbols since)
set(lines "")
foreach(s v IN ZIP_LISTS symbols since)
  list(APPEND lines " ${s}@QUORLAN_1 ${v}")
endforeach()
list(SORT lines)
list(JOIN lines "\n" body)
# The version node itself is a symbol of the library too.
set(text "${SONAME} ${PACKAGE} #MINVER#\n* Build-Depends-Package: ${DEV_PACKAGE}\n")
string(APPEND text " QUORLAN_1@QUORLAN_1 ${QUORLAN_ABI_FIRST}\n${body}\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
