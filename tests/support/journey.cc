// tests/support/journey.cc: a three-record journey, what a whole run of it
// leaves, and the checks that compare runs of the real binary.
#include "support/journey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>

namespace nb::test::journey {

std::string console() {
  return banner + echo + oxts_reading + oxts_stats + egi_reading + egi_stats + draped;
}

void put_time(std::string& s, long units) {
  char buf[24];
  // Splits units into whole hours and seven fraction digits, most significant first. For example,
  // 105000000 gives 10, then frac 5000000 gives the digits 5000000, so the result is "10.5000000".
  char* p = std::to_chars(buf, buf + sizeof buf, units / 10000000).ptr;
  *p++ = '.';
  const long frac = units % 10000000;
  for (long scale = 1000000; scale > 0; scale /= 10)
    *p++ = static_cast<char>('0' + frac / scale % 10);
  s.append(buf, p);
}

std::string first_lines(const std::string& text, int n) {
  std::size_t end = 0;
  for (int k = 0; k < n; ++k) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

}  // namespace nb::test::journey

namespace nb::test {

std::string dos(std::string_view s) {
  std::string r;
  for (char ch : s) {
    // Every LF gets a CR before it, including one already preceded by a CR.
    if (ch == '\n') r += '\r';
    r += ch;
  }
  return r;
}

std::string from_dos(std::string_view s) {
  std::string r;
  // A CR is dropped only when an LF directly follows it. Round-tripping through dos catches lone
  // bytes: "a\nb" stays "a\nb", dos gives "a\r\nb", and the check fails.
  for (std::size_t k = 0; k < s.size(); ++k)
    if (!(s[k] == '\r' && k + 1 < s.size() && s[k + 1] == '\n')) r += s[k];
  EXPECT_TRUE(dos(r) == s) << "a CR or LF outside a CR LF in a text of " << s.size() << " bytes";
  return r;
}

std::string mark_locations(std::string_view err) {
  std::string r;
  while (!err.empty()) {
    std::size_t end = err.find("\r\n");
    if (end == std::string_view::npos) end = err.size();
    const std::string_view line = err.substr(0, end);
    // Only whole lines are compared, so a location line becomes the exact marker "@where". A last
    // line without CR LF is kept as it is, and no CR LF is added to it.
    r += is_location_line(line) ? "@where" : line;
    if (end < err.size()) r += "\r\n";
    // min covers that last line, where end + 2 would pass the end of err.
    err.remove_prefix(std::min(err.size(), end + 2));
  }
  return r;
}

std::optional<std::string> file_state(const std::string& path) {
  if (!file_exists(path)) return std::nullopt;
  return read_file(path);
}

std::optional<std::size_t> record_count(std::string_view text) {
  // A record is a blank, 70 characters and CR LF. For example, two such records (146 bytes) give
  // 2, and an empty text gives 0.
  constexpr std::size_t record_bytes = 73;
  if (text.size() % record_bytes != 0) return std::nullopt;
  for (std::size_t at = 0; at < text.size(); at += record_bytes) {
    const std::string_view r = text.substr(at, record_bytes);
    if (r[0] != ' ' || r.substr(71) != "\r\n") return std::nullopt;
    if (r.substr(0, 71).find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  }
  return text.size() / record_bytes;
}

}  // namespace nb::test
