# The packages: `cpack` in a build directory makes a .zip of navblend.exe,
# its papers and the example in a Windows build (cross build with
# cmake/mingw-w64-x86_64.cmake), and a .deb and a .tar.gz of what
# `cmake --install` puts in place on Linux.
set(CPACK_PACKAGE_NAME navblend)
set(CPACK_PACKAGE_VENDOR "the navblend authors")
set(CPACK_PACKAGE_CONTACT "navblend maintainers <maintainers@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "merges an OXTS trajectory with the EGI records of a journey")
# Debian shows the description in lines of at most 80 characters, as written.
set(CPACK_PACKAGE_DESCRIPTION
  "navblend drapes the high-rate trajectory of an OXTS inertial/GNSS logger
onto the slower navigation solution of an EGI unit logged on the same
journey: it measures the difference at every EGI record, smooths it over a
chosen time and subtracts it from every OXTS record. The corrected
trajectory keeps the short-term detail of the OXTS log and follows the EGI
solution over longer times.
.
navblend-plot draws a merge for judging it (with gnuplot); navblend-batch
runs the merges of many flights in parallel; navblend-export writes the
corrected trajectory as CSV, GeoJSON, GPX, KML or GeoPackage for map
programs and GIS (the last three with GDAL's ogr2ogr).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  # The papers in CR LF for Windows editors: the README for someone without
  # a compiler, the licence, and the manual page rendered as plain text (a
  # Windows machine has no man).
  find_program(NB_GROFF groff REQUIRED)
  set(nb_manual_text ${PROJECT_BINARY_DIR}/navblend.txt)
  add_custom_command(OUTPUT ${nb_manual_text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${NB_GROFF} -DIN=${PROJECT_SOURCE_DIR}/man/navblend.1
      -DOUT=${nb_manual_text} -P ${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/navblend.1 ${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake
    COMMENT "Rendering the manual page as text")
  add_custom_target(nb_manual_text ALL DEPENDS ${nb_manual_text})
  foreach(paper packaging/windows/README.txt LICENSE)
    get_filename_component(name ${paper} NAME_WE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${paper})
    file(READ ${PROJECT_SOURCE_DIR}/${paper} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/papers/${name}.txt "${text}")
  endforeach()
  install(FILES ${nb_manual_text} ${PROJECT_BINARY_DIR}/papers/README.txt
    ${PROJECT_BINARY_DIR}/papers/LICENSE.txt DESTINATION .)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ libraries the program was linked with, found by
  # dpkg-shlibdeps; gnuplot only draws navblend-plot's pictures, and GDAL
  # only writes navblend-export's GPX, KML and GeoPackage.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox, gdal-bin")
  # What Debian wants of a package's papers, done in the staged tree before
  # the .deb is made: see the script.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-layout.cmake)
  set(CPACK_NB_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_NB_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_NB_MANDIR ${CMAKE_INSTALL_MANDIR})
endif()

include(CPack)
