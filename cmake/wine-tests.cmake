# The whole-run tables once more, with navblend.exe of a Windows build under
# wine in place of the Linux program: every row that needs nothing of POSIX
# must come out the same. Set NAVBLEND_WINDOWS_EXE to that navblend.exe;
# the tests are named wine.<suite>.<test> (ctest -R '^wine[.]').
set(NAVBLEND_WINDOWS_EXE "" CACHE FILEPATH
  "navblend.exe of a Windows build, whose whole runs the tables check under wine")
if(NAVBLEND_WINDOWS_EXE)
  find_program(NB_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
  # The files whose tests are tables of whole runs, and the support code
  # with this runner in place of the POSIX one. Not safety_test.cc: most of
  # its tests start the program themselves, with FIFOs and signals.
  file(GLOB nb_wine_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cc)
  list(FILTER nb_wine_support EXCLUDE REGEX "/whole_run_posix\\.cc$")
  set(nb_wine_tables bad_input faults load merge)
  list(TRANSFORM nb_wine_tables PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM nb_wine_tables APPEND _test.cc)
  # The runner sits apart from support/, whose files every suite build takes.
  add_executable(navblend_wine_tests ${nb_wine_support} ${nb_wine_tables}
    ${CMAKE_CURRENT_SOURCE_DIR}/wine/whole_run_wine.cc)
  target_include_directories(navblend_wine_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(navblend_wine_tests PRIVATE nb_merge GTest::gtest GTest::gtest_main)
  target_compile_definitions(navblend_wine_tests PRIVATE
    NAVBLEND_BIN="$<TARGET_FILE:navblend>"
    NAVBLEND_BIN_2M="$<TARGET_FILE:navblend_2m>"
    NAVBLEND_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NAVBLEND_EXE="${NAVBLEND_WINDOWS_EXE}"
    NAVBLEND_WINE="${NB_WINE}")
  add_dependencies(navblend_wine_tests navblend navblend_2m)
  get_filename_component(nb_wine_prefix ${NAVBLEND_WINDOWS_EXE} DIRECTORY)
  gtest_discover_tests(navblend_wine_tests TEST_PREFIX wine. DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 ENVIRONMENT WINEPREFIX=${nb_wine_prefix}/wineprefix)
endif()
