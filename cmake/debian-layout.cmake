# Runs in CPack's staging tree before each Linux package is made; for the
# .deb only, it lays the papers out as Debian's policy wants them: the
# licence as a machine-readable copyright file, the changelog and the
# manual pages compressed (gzip -9n: no name or time stamp inside, so the
# same sources give the same package).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(top ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${top}/${CPACK_NB_DOCDIR})
if(NOT EXISTS ${doc}/LICENSE)
  message(FATAL_ERROR "no ${doc}/LICENSE in the staged tree")
endif()

file(READ ${CPACK_NB_SOURCE_DIR}/LICENSE licence)
# The licence text below its first two lines (name and copyright line), each
# line indented by one blank and an empty line written as " .".
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${doc}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: navblend\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the navblend authors\n"
  "License: Expat\n"
  " ${licence}\n")
file(REMOVE ${doc}/LICENSE)

file(COPY_FILE ${CPACK_NB_SOURCE_DIR}/packaging/debian/changelog ${doc}/changelog)
file(GLOB pages ${top}/${CPACK_NB_MANDIR}/man1/*.1)
foreach(f ${doc}/changelog ${pages})
  execute_process(COMMAND gzip -9nf ${f} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${f}")
  endif()
endforeach()
