# Makes a wine prefix once, before the tests that run programs in it start
# side by side: parallel first runs race to create it, and wine's notes on
# creating it would land in the standard error the tests compare.
#   cmake -DWINE=wine64 -DPREFIX=dir -P wine-prefix.cmake
if(EXISTS ${PREFIX}/system.reg)
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PREFIX} WINEDEBUG=-all
    ${WINE} wineboot --init
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "wine could not make the prefix ${PREFIX} (${status}): ${out}")
endif()
