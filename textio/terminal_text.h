// textio/terminal_text.h: text from the outside shown on a terminal as text,
// never as commands to the terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace nb {

/// How many bytes at the start of s a terminal shows as they are: printable
/// ASCII, the tab, and whole UTF-8 characters other than the C1 controls
/// (U+0080 to U+009F).
std::size_t shown_as_is(std::string_view s);

/// The escape of one byte a terminal would act on: "\x1b" for ESC. Four
/// characters, in out.
std::string_view escape_byte(char c, char (&out)[4]);

/// Hands s to put piece by piece as a terminal must get it: the runs it
/// shows as they are, and every other byte (a control character, a byte
/// that is no part of a UTF-8 character) as its escape.
template <class put_fn>
void put_escaped(std::string_view s, put_fn&& put) {
  while (!s.empty()) {
    std::size_t n = shown_as_is(s);
    if (n == 0) {
      char e[4];
      put(escape_byte(s.front(), e));
      n = 1;
    } else {
      put(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
}

/// The columns s takes on a terminal once escaped: one for each character
/// shown as it is (a tab counts one), four for each escape.
std::size_t escaped_width(std::string_view s);

}  // namespace nb
