# The whole-run tables once more, with navblend.exe of a Windows build under
# wine in place of the Linux program: every row that needs nothing of POSIX
# must come out the same. Set NAVBLEND_WINDOWS_EXE to that navblend.exe;
# the tests are named wine.<suite>.<test> (ctest -R '^wine[.]').
set(NAVBLEND_WINDOWS_EXE "" CACHE FILEPATH
  "navblend.exe of a Windows build, whose whole runs the tables check under wine")
if(NAVBLEND_WINDOWS_EXE)
  find_program(NB_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
  # The files whose tests are tables of whole runs, one a line. Not
  # safety_test.cc: most of its tests start the program themselves, with
  # FIFOs and signals.
  set(nb_wine_tables
    bad_input_test.cc
    faults_test.cc
    load_test.cc
    merge_test.cc
  )
  # The runner sits apart from support/, whose files every suite build takes.
  add_executable(navblend_wine_tests ${nb_wine_tables} ${nb_test_support}
    ${CMAKE_CURRENT_SOURCE_DIR}/wine/whole_run_wine.cc)
  target_include_directories(navblend_wine_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(navblend_wine_tests PRIVATE nb_merge nb_capacity GTest::gtest
    GTest::gtest_main)
  target_compile_definitions(navblend_wine_tests PRIVATE
    NAVBLEND_BIN="$<TARGET_FILE:navblend>"
    NAVBLEND_BIN_SMALL="$<TARGET_FILE:navblend_small>"
    NAVBLEND_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NAVBLEND_EXE="${NAVBLEND_WINDOWS_EXE}"
    NAVBLEND_WINE="${NB_WINE}")
  add_dependencies(navblend_wine_tests navblend navblend_small)
  get_filename_component(nb_wine_prefix ${NAVBLEND_WINDOWS_EXE} DIRECTORY)
  set(nb_wine_prefix ${nb_wine_prefix}/wineprefix)
  # One test makes the prefix before the others use it (ctest runs it first
  # even when -R selects only the others).
  add_test(NAME wine.prefix COMMAND ${CMAKE_COMMAND} -DWINE=${NB_WINE} -DPREFIX=${nb_wine_prefix}
    -P ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.cmake)
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
  gtest_discover_tests(navblend_wine_tests TEST_PREFIX wine. DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED wine_prefix
      ENVIRONMENT WINEPREFIX=${nb_wine_prefix})
endif()
