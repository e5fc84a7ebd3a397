# The whole-run tables once more, with the programs of an arm64 cross build
# (cmake/aarch64-linux-gnu.cmake) under qemu-user in place of this build's:
# every row must come out byte for byte as on x86-64. Set NAVBLEND_ARM64_DIR
# to that build's folder; the tests are named qemu.<suite>.<test>
# (ctest -R '^qemu[.]'). The emulator starts as the program would, so the
# POSIX runner stages every row it can; it leaves out the rows that measure
# or limit the program's memory (the emulator's own is counted) and those
# that preload a library (the emulator would take it, not the program).
set(NAVBLEND_ARM64_DIR "" CACHE PATH
  "Folder of an arm64 cross build whose navblend the tables check under qemu-user")
if(NAVBLEND_ARM64_DIR)
  find_program(NB_QEMU NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
  # The programs as commands of their own: a run's environment, signals and
  # streams reach the arm64 program through the emulator.
  foreach(program navblend navblend_small)
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qemu/${program} CONTENT
      "#!/bin/sh\nexec '${NB_QEMU}' -L /usr/aarch64-linux-gnu '${NAVBLEND_ARM64_DIR}/${program}' \"$@\"\n"
      @ONLY)
    file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/qemu/${program} PERMISSIONS OWNER_READ OWNER_WRITE
      OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  # The files whose tests are tables of whole runs, one a line.
  set(nb_qemu_tables
    bad_input_test.cc
    faults_test.cc
    load_test.cc
    merge_test.cc
    safety_test.cc
  )
  add_executable(navblend_qemu_tests ${nb_qemu_tables} ${nb_test_support}
    support/whole_run_posix.cc)
  target_include_directories(navblend_qemu_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(navblend_qemu_tests PRIVATE nb_merge nb_capacity GTest::gtest
    GTest::gtest_main)
  target_compile_definitions(navblend_qemu_tests PRIVATE
    NAVBLEND_BIN="${CMAKE_CURRENT_BINARY_DIR}/qemu/navblend"
    NAVBLEND_BIN_SMALL="${CMAKE_CURRENT_BINARY_DIR}/qemu/navblend_small"
    NAVBLEND_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NAVBLEND_EMULATED=1)
  gtest_discover_tests(navblend_qemu_tests TEST_PREFIX qemu. DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endif()
