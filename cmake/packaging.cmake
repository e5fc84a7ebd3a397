# The packages: `cpack` in a build directory makes a .zip of navblend.exe,
# the README and the manual as text in a Windows build (cross build with
# cmake/mingw-w64-x86_64.cmake), and a .deb and a .tar.gz of what
# `cmake --install` puts in place on Linux.
set(CPACK_PACKAGE_NAME navblend)
set(CPACK_PACKAGE_VENDOR "navblend maintainers")
set(CPACK_PACKAGE_CONTACT "navblend maintainers <maintainers@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Drapes an OXTS inertial trajectory onto the EGI navigation records of the same journey")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.invalid/navblend")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  # The manual page as plain text with CR LF line ends, rendered here: a
  # Windows machine has no man.
  find_program(NB_GROFF groff REQUIRED)
  set(nb_manual_text ${PROJECT_BINARY_DIR}/navblend.txt)
  add_custom_command(OUTPUT ${nb_manual_text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${NB_GROFF} -DIN=${PROJECT_SOURCE_DIR}/man/navblend.1
      -DOUT=${nb_manual_text} -P ${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/navblend.1 ${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake
    COMMENT "Rendering the manual page as text")
  add_custom_target(nb_manual_text ALL DEPENDS ${nb_manual_text})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${nb_manual_text} DESTINATION .)
  # One folder, as Windows programs come: the program beside its papers,
  # without the POSIX helper scripts and the roff source of the manual.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows-package-layout.cmake)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  # The C and C++ libraries the program was linked with, found by
  # dpkg-shlibdeps; gnuplot only draws navblend-plot's pictures.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnuplot-nox)
endif()

include(CPack)
