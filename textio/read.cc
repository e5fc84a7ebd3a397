// textio/read.cc: placeholder until the record reader lands.
#include "textio/read.h"

#include <cstdlib>

namespace nb {
std::optional<std::string_view> read_record(unit&, std::source_location) { std::abort(); }
void read_text(unit&, char*, std::size_t, std::source_location) { std::abort(); }
read_result read_free(unit&, std::span<const in_item>, bool, std::source_location) {
  std::abort();
}
convert_result convert_real(std::string_view, double&) { std::abort(); }
convert_result convert_logical(std::string_view, std::int32_t&) { std::abort(); }
}  // namespace nb
