# Writes OUT, a C++ source that holds the script JS and the style sheet CSS
# as byte arrays (quality_library and quality_library_css), or empty ones
# when JS is not a file. Run by the build: cmake -DJS=... -DCSS=... -DOUT=... -P
function(nb_bytes file var)
  if(EXISTS "${file}")
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  else()
    set(bytes "")
  endif()
  set(${var} "${bytes}" PARENT_SCOPE)
endfunction()

nb_bytes("${JS}" js)
nb_bytes("${CSS}" css)
file(WRITE "${OUT}.new" "// Made by the build from the installed charting library; not a source.
#include \"merge/quality_library.h\"

namespace nb {

namespace {
const char js[] = {${js} '\\0'};
const char css[] = {${css} '\\0'};
}  // namespace

std::string_view quality_library() { return {js, sizeof js - 1}; }
std::string_view quality_library_css() { return {css, sizeof css - 1}; }

}  // namespace nb
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
