# Renders a manual page as plain text (no bold or underline by overstriking)
# with CR LF line ends:
#   cmake -DGROFF=groff -DIN=navblend.1 -DOUT=navblend.txt -P render-manual.cmake
execute_process(COMMAND ${GROFF} -t -man -Tascii -P-cbou ${IN}
  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff could not render ${IN} (${status}): ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
