// textio/terminal_text.cc: escapes for the bytes a terminal would act on.
#include "textio/terminal_text.h"

namespace nb {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 character at the start of s, or 0 when s does
// not begin with a whole, well-formed one (overlong forms, surrogates and
// values past U+10FFFF are not). The second byte's range depends on the
// first, which keeps those out.
std::size_t utf8_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (!continuation(static_cast<unsigned char>(s[k]))) return 0;
  // U+0080 to U+009F: the C1 controls, which some terminals obey.
  if (b0 == 0xC2 && b1 <= 0x9F) return 0;
  return n;
}

// The length of the piece at the start of s a terminal shows as it is: one
// printable ASCII byte or tab, or one UTF-8 character; 0 for a byte to escape.
std::size_t piece_length(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if ((c >= 0x20 && c < 0x7F) || c == '\t') return 1;
  if (c < 0x80) return 0;
  return utf8_length(s);
}

}  // namespace

std::size_t shown_as_is(std::string_view s) {
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t n = piece_length(s.substr(at));
    if (n == 0) break;
    at += n;
  }
  return at;
}

std::string_view escape_byte(char c, char (&out)[4]) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto b = static_cast<unsigned char>(c);
  out[0] = '\\';
  out[1] = 'x';
  out[2] = hex[b >> 4];
  out[3] = hex[b & 15];
  return {out, 4};
}

std::size_t escaped_width(std::string_view s) {
  std::size_t width = 0;
  while (!s.empty()) {
    const std::size_t n = piece_length(s);
    width += n == 0 ? 4 : 1;
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return width;
}

}  // namespace nb
