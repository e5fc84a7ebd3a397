// tests/support/location_line.h: the location line of an error report, as
// the tests and the fuzz targets recognise it.
#pragma once

#include <cstddef>
#include <string_view>

namespace nb::test {

/// True for a location line: " Error occurs at or near line N of NAME",
/// N a number, NAME not starting with a blank.
inline bool is_location_line(std::string_view line) {
  constexpr std::string_view lead = " Error occurs at or near line ";
  if (!line.starts_with(lead)) return false;
  line.remove_prefix(lead.size());
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  line.remove_prefix(digits);
  return digits > 0 && line.starts_with(" of ") && line.size() > 4 && line[4] != ' ';
}

}  // namespace nb::test
