// textio/short_field.h: the fast, exact Fw.d field of the result records, and
// records of a format known when the program is built.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <span>
#include <string_view>
#include <utility>

#include "textio/decimal.h"
#include "textio/format.h"
#include "textio/unit.h"

namespace nb {

/// "00" "01" ... "99": two digits per division by 100.
inline constexpr char digit_pairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/// x / 100 for x < 43699 and x / 10000 for any x, by a multiply: written
/// out, because a compiler may divide for real in code it thinks is cold.
inline std::uint32_t div100(std::uint32_t x) { return (x * 5243) >> 19; }
inline std::uint32_t div10000(std::uint32_t x) {
  return static_cast<std::uint32_t>((std::uint64_t{x} * 3518437209u) >> 45);
}

/// Eight ASCII digits of x < 10^8, the first in the lowest byte, so that a
/// little-endian store writes them in reading order. The halvings work on
/// all lanes of the word at once: 10486 / 2^20 is 1/100 for lanes below
/// 43699, 103 / 2^10 is 1/10 for lanes below 179, and no lane's product
/// reaches the next lane.
inline std::uint64_t eight_digits(std::uint32_t x) {
  static_assert(std::endian::native == std::endian::little, "the digit lanes assume little-endian");
  const std::uint32_t hi = div10000(x);
  std::uint64_t v = hi | static_cast<std::uint64_t>(x - hi * 10000) << 32;
  std::uint64_t q = (v * 10486 >> 20) & 0x0000007F0000007FULL;
  v = q | (v - q * 100) << 16;
  q = (v * 103 >> 10) & 0x000F000F000F000FULL;
  v = q | (v - q * 10) << 8;
  return v + 0x3030303030303030ULL;
}

/// The same word for x < 10^4 from two digit pairs: "0000" then the four
/// digits.
inline std::uint64_t four_digits(std::uint32_t x) {
  const std::uint32_t hi = div100(x);
  std::uint16_t a, b;
  std::memcpy(&a, digit_pairs + 2 * hi, 2);
  std::memcpy(&b, digit_pairs + 2 * (x - hi * 100), 2);
  return 0x30303030ULL | static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint64_t>(b) << 48;
}

/// Two ASCII digits of x < 100 in the low bytes of a word, tens first.
inline std::uint64_t digit_pair(std::uint32_t x) {
  std::uint16_t pair;
  std::memcpy(&pair, digit_pairs + 2 * x, 2);
  return pair;
}

/// The d decimals of f < 10^d as ASCII digits in the low d bytes of a word,
/// the first decimal lowest: straight from the pair table for up to four,
/// as eight digits cut down for more.
template <int d>
std::uint64_t decimal_word(std::uint32_t f) {
  if constexpr (d == 1) return '0' + f;
  if constexpr (d == 2) return digit_pair(f);
  if constexpr (d == 3) {
    const std::uint32_t hi = div100(f);
    return ('0' + hi) | digit_pair(f - hi * 100) << 8;
  }
  if constexpr (d == 4) {
    const std::uint32_t hi = div100(f);
    return digit_pair(hi) | digit_pair(f - hi * 100) << 16;
  }
  if constexpr (d > 4) return eight_digits(f) >> (8 * (8 - d));
}

/// Bytes a short field may write past its end.
inline constexpr std::size_t field_slack = 16;

/// Biased exponents of the magnitudes that split by shifts alone:
/// 2^-11 <= |v| < 2^26.
inline constexpr int split_min_biased = 1012;
inline constexpr int split_max_biased = 1048;
/// Below 2^-11 and down to 2^-75 the scaled value m x 10^d (under 2^80)
/// shifts right by 64 to 127 bits; below that it rounds to 0 at any d <= 8.
inline constexpr int tiny_min_biased = 948;

/// |v| rounded to d decimals (exact value, ties to even) as its integer
/// part and its decimals, for |v| < 2^26; false for anything larger, an
/// infinity or a NaN.
template <int d>
[[gnu::always_inline]] inline bool split_fixed(std::uint64_t bits, std::uint32_t& int_part,
                                               std::uint32_t& fraction) {
  static_assert(d >= 1 && d <= 8, "a short field has 1 to 8 decimals");
  constexpr std::uint64_t scale = pow10_u64[d];
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  if (biased >= split_min_biased) {
    if (biased > split_max_biased) return false;
    // |v| = m / 2^shift with 27 <= shift <= 63: the integer part is m's top
    // bits, the fraction its low bits as a 64-bit binary fraction, and that
    // times 10^d has the decimals in its high word and what is left over, a
    // binary fraction again, in its low word. No variable 128-bit shift.
    const int shift = 1075 - biased;
    std::uint64_t whole = m >> shift;
    const auto p = static_cast<unsigned __int128>(m << (64 - shift)) * scale;
    std::uint64_t decimals = static_cast<std::uint64_t>(p >> 64);
    // Ties to even: with d >= 1 the parity of the whole scaled value is that
    // of its decimals. The sum carries exactly when the remainder is above
    // half, or is half and the decimals are odd.
    std::uint64_t ignored;
    decimals +=
        __builtin_add_overflow(static_cast<std::uint64_t>(p), half - 1 + (decimals & 1), &ignored);
    // Rounding up the last decimal can carry into the integer part.
    const bool carry = decimals == scale;
    whole += carry;
    int_part = static_cast<std::uint32_t>(whole);
    fraction = static_cast<std::uint32_t>(carry ? 0 : decimals);
    return true;
  }
  int_part = 0;
  fraction = 0;
  if (biased >= tiny_min_biased) {
    // m x 10^d / 2^shift with 64 <= shift <= 127: the quotient comes from
    // the high word alone and stays below 10^d (|v| < 2^-11); the remainder
    // is left-aligned, with a sticky bit for anything in the low word.
    const int s = 1011 - biased;  // shift - 64, 0 to 63
    const auto p = static_cast<unsigned __int128>(m) * scale;
    const auto hi = static_cast<std::uint64_t>(p >> 64);
    const auto lo = static_cast<std::uint64_t>(p);
    std::uint64_t decimals = hi >> s;
    const std::uint64_t rest = s == 0 ? lo : (hi << (64 - s)) | (lo != 0);
    std::uint64_t ignored;
    decimals += __builtin_add_overflow(rest, half - 1 + (decimals & 1), &ignored);
    fraction = static_cast<std::uint32_t>(decimals);
  }
  return true;
}

/// The short field Fw.d of v, 1 <= d <= 8, 4 <= w <= 16, when the rounded
/// value's integer part is below 2^26: written into out, which has room for
/// field_slack bytes past the field; those it may scribble on. False, with
/// out untouched, for any other value (the general renderer's).
template <int d>
[[gnu::always_inline]] inline bool render_short_field(double v, int w, char* out) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  std::uint32_t int_part, fraction;
  if (!split_fixed<d>(bits, int_part, fraction)) return false;
  const bool sign = (bits >> 63) != 0 && (int_part | fraction) != 0;
  // The integer part's significant digits in the low bytes of a word, and
  // how many there are (the units digit always counts).
  std::uint64_t int_digits;
  int int_len;
  if (int_part < 100) [[likely]] {
    const bool one = int_part < 10;
    int_digits = digit_pair(int_part) >> (8 * one);
    int_len = 2 - one;
  } else {
    const std::uint64_t word = int_part < 10000 ? four_digits(int_part) : eight_digits(int_part);
    const int lead = std::countr_zero(word ^ 0x3030303030303030ULL) & 56;
    int_digits = word >> lead;
    int_len = 8 - (lead >> 3);
  }
  const int len = sign + int_len + 1 + d;
  if (len > w) {
    // A value below 1 loses its leading zero when that makes it fit.
    if (int_part != 0 || len != w + 1) {
      std::memset(out, '*', static_cast<std::size_t>(w));
      return true;
    }
    int_len = 0;
  }
  // Blanks, then the integer digits ending at the point, the point, the
  // decimals ending at the field's end; the words run on into the next
  // store or the slack. A dropped leading zero lands on the point's place.
  std::memset(out, ' ', 16);
  const int point = w - d - 1;
  std::memcpy(out + point - int_len, &int_digits, 8);
  out[point] = '.';
  const std::uint64_t decimals = decimal_word<d>(fraction);
  std::memcpy(out + point + 1, &decimals, 8);
  if (sign) out[point - 1 - int_len] = '-';
  return true;
}

/// write_formatted with its items in an array.
void write_formatted_items(unit& u, std::span<const edit> format, std::span<const out_item> items,
                           std::source_location where);

/// Whether Fw.d is a short field.
constexpr bool is_short_field(int w, int d) { return w >= 4 && w <= 16 && d >= 1 && d <= 8; }

/// One step of a record whose format is known when the program is built: a
/// literal, or a short field taking one value.
struct fixed_step {
  bool literal = false;
  std::size_t at = 0;  // where it starts in the record
  std::string_view text;
  int w = 0, d = 0;
  std::size_t item = 0;  // the value it takes
};

/// The steps of a format of literals and short fields only, one record
/// long: a repeated field is one step per value.
template <const auto& format>
struct fixed_plan {
  static constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (const edit& e : format)
      n += e.kind == edit_kind::fixed_field ? static_cast<std::size_t>(e.r) : 1;
    return n;
  }();
  static constexpr auto steps = [] {
    std::array<fixed_step, count> s{};
    std::size_t k = 0, at = 0, item = 0;
    for (const edit& e : format) {
      if (e.kind == edit_kind::literal) {
        s[k++] = {true, at, e.text, 0, 0, 0};
        at += e.text.size();
        continue;
      }
      for (int r = 0; r < e.r; ++r) {
        s[k++] = {false, at, {}, e.w, e.d, item++};
        at += static_cast<std::size_t>(e.w);
      }
    }
    return s;
  }();
  static constexpr std::size_t length = [] {
    std::size_t at = 0;
    for (const fixed_step& s : steps)
      at += s.literal ? s.text.size() : static_cast<std::size_t>(s.w);
    return at;
  }();
  static constexpr std::size_t values = [] {
    std::size_t n = 0;
    for (const fixed_step& s : steps) n += !s.literal;
    return n;
  }();
  static constexpr bool valid = [] {
    for (const edit& e : format) {
      if (e.kind == edit_kind::literal) continue;
      if (e.kind != edit_kind::fixed_field || e.r < 1 || !is_short_field(e.w, e.d)) return false;
    }
    return true;
  }();
};

/// Pure core of write_fixed_record: the record into out (room for its
/// length and field_slack more), false when a value is not short.
template <const auto& format>
bool build_fixed_record(const double* values, char* out) {
  using plan = fixed_plan<format>;
  static_assert(plan::valid, "only literals and short Fw.d fields can be laid out in advance");
  return [&]<std::size_t... k>(std::index_sequence<k...>) {
    auto step = [&]<std::size_t i>(std::integral_constant<std::size_t, i>) {
      constexpr fixed_step s = plan::steps[i];
      if constexpr (s.literal) {
        std::memcpy(out + s.at, s.text.data(), s.text.size());
        return true;
      } else {
        return render_short_field<s.d>(values[s.item], s.w, out + s.at);
      }
    };
    return (step(std::integral_constant<std::size_t, k>{}) && ...);
  }
  (std::make_index_sequence<plan::count>{});
}

/// write_formatted for values of a format known when the program is built
/// (literals and short Fw.d fields, one record): the same record, laid out
/// by a walk unrolled at build time. A value the short fields cannot take
/// sends the whole record through write_formatted.
template <const auto& format>
void write_fixed_record(unit& u, const double (&values)[fixed_plan<format>::values],
                        std::source_location where = std::source_location::current()) {
  using plan = fixed_plan<format>;
  char text[plan::length + field_slack];
  if (!reference_io && build_fixed_record<format>(values, text)) {
    write_record(u, std::string_view(text, plan::length), where);
    return;
  }
  [&]<std::size_t... k>(std::index_sequence<k...>) {
    const out_item items[] = {out_item(values[k])...};
    write_formatted_items(u, format, items, where);
  }
  (std::make_index_sequence<plan::values>{});
}

}  // namespace nb
