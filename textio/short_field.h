// textio/short_field.h: the fast exact path of an Fw.d field: integer
// rounding of the significand for the fields every record of a run has.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/decimal.h"
#include "textio/digits.h"

namespace nb {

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
  // One unsigned comparison for the magnitudes nearly every field shows.
  if (static_cast<unsigned>(biased - split_min_biased) <=
      static_cast<unsigned>(split_max_biased - split_min_biased)) [[likely]] {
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
    // Rounding up the last decimal can carry into the integer part: rare,
    // so a branch costs less than selecting on every field.
    if (decimals == scale) [[unlikely]] {
      ++whole;
      decimals = 0;
    }
    int_part = static_cast<std::uint32_t>(whole);
    fraction = static_cast<std::uint32_t>(decimals);
    return true;
  }
  if (biased > split_max_biased) return false;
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

/// The point and then the d decimals of f < 10^d, 1 <= d <= 7, as ASCII in
/// the low d + 1 bytes of a word, the point lowest.
template <int d>
std::uint64_t point_and_decimals(std::uint32_t f) {
  static_assert(d >= 1 && d <= 7, "the point and up to seven decimals fill a word");
  // Seven decimals: the eight-digit word's first digit is a zero, and the
  // point takes its place.
  if constexpr (d == 7) return eight_digits(f) ^ ('0' ^ '.');
  return '.' | decimal_word<d>(f) << 8;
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
  // The integer part's significant digits in the low bytes of a word, and
  // how many there are (the units digit always counts).
  std::uint64_t int_digits;
  int int_len;
  if (int_part < 100) [[likely]] {
    const bool one = int_part < 10;
    int_digits = digit_pair(int_part) >> (8 * one);
    int_len = 2 - one;
  } else if (int_part < 1000) {
    const std::uint32_t hundreds = div100(int_part);
    int_digits = ('0' + hundreds) | digit_pair(int_part - hundreds * 100) << 8;
    int_len = 3;
  } else {
    const std::uint64_t word = int_part < 10000 ? four_digits(int_part) : eight_digits(int_part);
    const int lead = std::countr_zero(word ^ 0x3030303030303030ULL) & 56;
    int_digits = word >> lead;
    int_len = 8 - (lead >> 3);
  }
  // A value that rounds to zero shows no sign. The sign matters to the fit
  // only when the digits fill the places before the point.
  const bool negative = (bits >> 63) != 0;
  const int point = w - d - 1;  // where the point stands
  if (int_len >= point) {
    const bool sign = negative && (int_part | fraction) != 0;
    if (sign + int_len > point) {
      // A value below 1 loses its leading zero when that makes it fit.
      if (int_part != 0 || sign != point) {
        std::memset(out, '*', static_cast<std::size_t>(w));
        return true;
      }
      int_len = 0;
    }
  }
  // Blanks, then the integer digits ending at the point, the point and the
  // decimals ending at the field's end; the words run on into the next store
  // or the slack. A dropped leading zero lands on the point's place.
  std::memset(out, ' ', 16);
  std::memcpy(out + point - int_len, &int_digits, 8);
  if (negative && (int_part | fraction) != 0) out[point - 1 - int_len] = '-';
  if constexpr (d <= 7) {
    const std::uint64_t tail = point_and_decimals<d>(fraction);
    std::memcpy(out + point, &tail, 8);
  } else {
    out[point] = '.';
    const std::uint64_t decimals = decimal_word<d>(fraction);
    std::memcpy(out + point + 1, &decimals, 8);
  }
  return true;
}

/// Whether Fw.d is a short field.
constexpr bool is_short_field(int w, int d) { return w >= 4 && w <= 16 && d >= 1 && d <= 8; }

/// The short field Fw.d of v for any short w and d (is_short_field), as
/// render_short_field; false for any other field or value.
bool render_short(double v, int w, int d, char* out);

}  // namespace nb
