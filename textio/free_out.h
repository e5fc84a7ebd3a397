// textio/free_out.h: free-format output: one record of items the layer lays out itself.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

#include "textio/format.h"
namespace nb {
struct unit;
}

namespace nb {

/// One item of a free-format write: text, a double or an integer.
struct free_item {
  enum class type : unsigned char { text, real, integer } kind;
  std::string_view s;
  double x = 0;
  int i = 0;
  constexpr free_item(std::string_view v) : kind(type::text), s(v) {}  // NOLINT
  constexpr free_item(const char* v) : kind(type::text), s(v) {}       // NOLINT
  constexpr free_item(double v) : kind(type::real), x(v) {}            // NOLINT
  constexpr free_item(int v) : kind(type::integer), i(v) {}            // NOLINT
};

/// Longest text render_free_real produces ("-1.000000000000000E-100").
constexpr std::size_t max_free_real = 24;

/// Pure core of write_free: builds the record and hands it to sink. A record
/// that would pass max_record characters is handed on when full and goes on
/// in a new record that starts with a blank.
void build_free(std::span<const free_item> items, record_sink sink, void* context);

/// One free-format write: a leading blank, then the items; hands the one
/// record to the unit's write_record.
void write_free(unit& u, std::initializer_list<free_item> items,
                std::source_location where = std::source_location::current());

/// Text of a double without blanks into out (at least max_free_real bytes);
/// returns its length. Fixed form for 0.1 <= |v| < 1e16, else exponent form.
std::size_t render_free_real(double v, char* out);

/// Text of an integer without blanks into out (at least 12 bytes); returns its length.
std::size_t render_free_int(int v, char* out);

}  // namespace nb
