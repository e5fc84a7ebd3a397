// fuzz/render_fuzz.cc: the fast fixed-point fields against the general exact
// path: every short field alone, and whole records laid out at build time.
//
// Input: byte 0 picks the field's width (4 to 16) and byte 1 its decimals
// (1 to 8) for the lone fields; then 9 bytes a value: a mode and 8 bytes.
// Mode 0 takes the 8 bytes as the double's bits; mode 1 as an integer of up
// to 53 bits over a power of two (exact ties and values near them); mode 2
// as a count of d-th decimals, or of halves of one, moved a few ulps either
// way (values next to a rounding boundary, or a carry into the integer
// part); mode 3 as mode 2, the value then cut below a power of ten up to
// 10^4 (values most fields show). Each value goes through the lone field;
// the first seven also make one result record and records of other widths,
// the first eight one record of fields laid out from the text tables and two
// result records laid out together.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "textio/fixed_record.h"
#include "textio/format.h"
#include "textio/short_field.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr nb::edit result_record[] = {nb::lit(" "),  nb::fw(10, 7),   nb::fw(12, 7), nb::fw(13, 7),
                                      nb::fw(10, 3), nb::fw(8, 3, 2), nb::fw(9, 3)};
constexpr nb::edit other_record[] = {nb::fw(4, 1),   nb::lit("|"), nb::fw(5, 3),
                                     nb::fw(16, 8),  nb::fw(6, 4), nb::fw(11, 2),
                                     nb::lit(" x "), nb::fw(7, 5), nb::fw(9, 6)};
// Fields laid out four and two at a time at their widest, and one too wide
// for either.
constexpr nb::edit wide_record[] = {nb::fw(14, 1), nb::fw(15, 2), nb::fw(16, 7), nb::fw(12, 4),
                                    nb::fw(16, 1), nb::fw(6, 2),  nb::fw(16, 3), nb::fw(13, 6)};
// Eight fields of the text tables, one to eight places before the point.
constexpr nb::edit table_record[] = {nb::fw(9, 7),  nb::fw(16, 7), nb::lit("|"),
                                     nb::fw(5, 3),  nb::fw(12, 3), nb::fw(6, 3),
                                     nb::fw(11, 7), nb::fw(8, 3),  nb::fw(7, 3)};

double value_of(const std::uint8_t* p, int d) {
  std::uint64_t bits;
  std::memcpy(&bits, p + 1, 8);
  switch (p[0] % 4) {
    case 0:
      return std::bit_cast<double>(bits);
    case 1: {
      // Up to 53 bits over 2^0 .. 2^127, either sign.
      const auto k = static_cast<double>(bits & ((std::uint64_t{1} << 53) - 1));
      const double v = std::ldexp(k, -static_cast<int>((bits >> 53) & 127));
      return (p[0] & 0x80) != 0 ? -v : v;
    }
    default: {
      // A count of d-th decimals (or, with bit 44, of halves of one) below
      // 2^40, then up to 7 ulps either way.
      const auto k = static_cast<double>(bits & ((std::uint64_t{1} << 40) - 1));
      const double unit = static_cast<double>(nb::pow10_u64[d]) * ((bits >> 44) & 1 ? 2 : 1);
      double v = k / unit;
      const int steps = static_cast<int>((bits >> 40) & 7);
      const double toward = (bits >> 43) & 1 ? 0.0 : std::numeric_limits<double>::infinity();
      for (int s = 0; s < steps; ++s) v = std::nextafter(v, toward);
      if (p[0] % 4 == 3) v = std::fmod(v, static_cast<double>(nb::pow10_u64[(bits >> 45) % 5]));
      return (p[0] & 0x80) != 0 ? -v : v;
    }
  }
}

// The general exact path's field, and the fast one with guard bytes around
// it: a field it takes must be the same text and stay within its slack; a
// field it does not take must leave the buffer untouched.
void check_field(double v, int w, int d) {
  char want[16];
  nb::render_fixed_exact(v, w, d, want);
  constexpr std::size_t guard = 8;
  char buf[guard + 16 + nb::field_slack + guard];
  std::memset(buf, 0x5a, sizeof buf);
  char* const out = buf + guard;
  if (nb::render_short(v, w, d, out)) {
    check(std::memcmp(out, want, static_cast<std::size_t>(w)) == 0);
    for (std::size_t k = 0; k < guard; ++k) check(buf[k] == 0x5a);
    const std::size_t end = guard + static_cast<std::size_t>(w) + nb::field_slack;
    for (std::size_t k = end; k < sizeof buf; ++k) check(buf[k] == 0x5a);
  } else {
    for (char c : buf) check(c == 0x5a);
  }
}

// The record of the format as the general path gives it, field by field.
template <const auto& format>
std::string general_record(const double* values) {
  std::string want;
  std::size_t next = 0;
  for (const nb::edit& e : format) {
    if (e.kind == nb::edit_kind::literal) {
      want += e.text;
      continue;
    }
    for (int r = 0; r < e.r; ++r) {
      char field[16];
      nb::render_fixed_exact(values[next++], e.w, e.d, field);
      want.append(field, static_cast<std::size_t>(e.w));
    }
  }
  return want;
}

// The record laid out at build time against the general path.
template <const auto& format>
void check_record(const double* values) {
  using plan = nb::fixed_plan<format>;
  char text[plan::length + nb::field_slack];
  if (!nb::build_fixed_record<format>(values, text)) return;  // the general walk's record
  const std::string want = general_record<format>(values);
  check(want == std::string_view(text, plan::length));
  // The common path of write_fixed_record: the lanes alone, when they take
  // the values, give the same record.
  char lanes[plan::length + nb::field_slack];
  if (nb::build_fixed_record<format, nb::have_simd>(values, lanes))
    check(want == std::string_view(lanes, plan::length));
}

// Two records laid out together (write_fixed_records), the values taken in
// turn from the eight: each the record the general path gives.
template <const auto& format>
void check_pair(const double* values) {
  if constexpr (nb::pairs_as_lookup_group<format>) {
    using plan = nb::fixed_plan<format>;
    constexpr std::size_t stride = plan::length + 2;
    double both[2 * plan::values];
    for (std::size_t k = 0; k < 2 * plan::values; ++k) both[k] = values[k % 8];
    char text[stride + plan::length + nb::field_slack];
    if (!nb::build_fixed_pair<format>(both, text)) return;
    check(general_record<format>(both) == std::string_view(text, plan::length));
    check(general_record<format>(both + plan::values) ==
          std::string_view(text + stride, plan::length));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int w = 4 + data[0] % 13;
  const int d = 1 + data[1] % 8;
  double values[8] = {};
  std::size_t count = 0;
  for (std::size_t at = 2; at + 9 <= size; at += 9) {
    const double v = value_of(data + at, d);
    check_field(v, w, d);
    if (count < 8) values[count++] = v;
  }
  if (count == 0) return 0;
  // Short records repeat their values.
  for (std::size_t k = count; k < 8; ++k) values[k] = values[k % count];
  check_record<result_record>(values);
  check_record<other_record>(values);
  check_record<wide_record>(values);
  check_record<table_record>(values);
  check_pair<result_record>(values);
  return 0;
}
