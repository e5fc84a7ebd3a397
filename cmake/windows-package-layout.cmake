# Runs in CPack's staging directory before the Windows .zip is made: the
# program moves up beside the README and the manual text, and what only
# serves on POSIX systems (the shell helpers, the roff manual) goes.
set(top ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
file(RENAME ${top}/bin/navblend.exe ${top}/navblend.exe)
file(REMOVE_RECURSE ${top}/bin ${top}/share)
