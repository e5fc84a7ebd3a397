// textio/read.h: input records: name lines and free-format values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include "textio/unit.h"

namespace nb {

/// A destination of a free-format read: a double or a 32-bit logical (1/0).
struct in_item {
  enum class type : unsigned char { real, logical } kind;
  void* p;
  constexpr in_item(double* v) : kind(type::real), p(v) {}          // NOLINT: implicit on purpose
  constexpr in_item(std::int32_t* v) : kind(type::logical), p(v) {}  // NOLINT
};

enum class read_result { ok, end_of_file };

/// The next record of the unit (console: LF ends it, a CR before the LF is
/// dropped, byte 26 ends the input; logs: the first CR or LF ends it, the next
/// begins after the next LF), or nullopt at end of file. The view stays valid
/// until the next call.
std::optional<std::string_view> read_record(unit& u, std::source_location where);

/// One text read: the first n characters of the next record, padded with
/// blanks, into out. End of file is error 21.
void read_text(unit& u, char* out, std::size_t n,
               std::source_location where = std::source_location::current());

/// One free-format read into items, in order. Returns end_of_file only when
/// eof_wanted; otherwise running out of records is error 21. Values the read
/// does not reach keep what they held.
read_result read_free(unit& u, std::span<const in_item> items, bool eof_wanted,
                      std::source_location where = std::source_location::current());

/// Result of converting one value token: 0, or the error number (173, 176,
/// 1202); for 173, pos is the offending character's index in the token.
struct convert_result {
  int err = 0;
  std::size_t pos = 0;
};

/// Pure core: a real value token (no separators inside) to a double.
convert_result convert_real(std::string_view token, double& out);

/// Pure core: a logical value token to 1 or 0.
convert_result convert_logical(std::string_view token, std::int32_t& out);

}  // namespace nb
