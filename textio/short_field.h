// textio/short_field.h: the fast exact path of an Fw.d field: integer
// rounding of the significand for the fields every record of a run has.
//
// Contract. Takes a double and a short field (is_short_field: w 4 to 16,
// d 1 to 8). Hands back the field's exact text, the same bytes as the
// general path render_fixed_exact (the exact value rounded half to even),
// and may write up to field_slack bytes past the field. Leaves to the
// general path, by returning false with nothing written: magnitudes of
// 2^26 and more, infinities and NaNs.
//
// Techniques:
// - Exact rounding without division (split_fixed): the significand's
//   fraction bits times 10^d in one 128-bit product; the decimals are its
//   high word and the low word, compared with one half through an add with
//   carry, rounds half to even.
// - Digits by table and by word (digits.h): the digit-pair table, and
//   eight digits at a time in one 64-bit word (SWAR).
// - Two or four fields at a time in SIMD registers (SSE2, render_short_pair
//   and render_short_quad): each value split into integer part and
//   fraction by conversions, rounded by the processor's own round to
//   nearest even; a product that lands on a half, a carry into the integer
//   part or a value too wide fails a test for all lanes at once, and the
//   fields go the one-at-a-time path instead.
// - A lookup group (render_lookup_group): fields of three or seven
//   decimals rounded two at a time in SIMD registers and written from text
//   tables made at build time (the integer part right-aligned with its
//   blanks and minus, the point and three decimals, four digits).
// Each SIMD path has a portable path beside it (the fields one after the
// other), which arm64 and the reference build run; render_fuzz and
// short_field_test hold every path to the general one.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "config/target.h"
#include "textio/decimal.h"
#include "textio/digits.h"

#if defined(NAVBLEND_SSE2)
#include <emmintrin.h>
#endif

namespace nb {

/// Whether Fw.d is a short field.
constexpr bool is_short_field(int w, int d) { return w >= 4 && w <= 16 && d >= 1 && d <= 8; }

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

/// Whether Fw.d can be laid out two fields at a time (render_short_pair): up
/// to seven decimals and one to eight places before the point.
constexpr bool is_paired_field(int w, int d) {
  return is_short_field(w, d) && d <= 7 && w - d - 1 >= 1 && w - d - 1 <= 8;
}

/// The largest double below half a unit of the d-th decimal. Half a unit is
/// never a double (5^d divides its denominator), so a value rounds to a
/// nonzero at d decimals exactly when its magnitude is above this one.
constexpr double below_half_unit(int d) {
  const double x = 0.5 / static_cast<double>(pow10_u64[d]);
  const auto bits = std::bit_cast<std::uint64_t>(x);
  // x = m 2^e, and x < 1 / (2 10^d) when m 2 10^d < 2^-e.
  const int e = static_cast<int>(bits >> 52) - 1075;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  const bool below = static_cast<unsigned __int128>(m) * (2 * pow10_u64[d]) <
                     static_cast<unsigned __int128>(1) << -e;
  return below ? x : std::bit_cast<double>(bits - 1);
}

/// Whether Fw.d can be laid out four fields at a time (render_short_quad):
/// up to three decimals and one to twelve places before the point.
constexpr bool is_quad_field(int w, int d) {
  return is_short_field(w, d) && d <= 3 && w - d - 1 >= 1 && w - d - 1 <= 12;
}

/// Whether Fw.d can be laid out from text tables, up to eight fields at a
/// time (render_lookup_group): three or seven decimals and one to eight
/// places before the point.
constexpr bool is_lookup_field(int w, int d) {
  return is_short_field(w, d) && (d == 3 || d == 7) && w - d - 1 >= 1 && w - d - 1 <= 8;
}

/// Whether the vector lanes lay fields out: SSE2, and not the reference
/// build.
#if defined(NAVBLEND_SSE2)
inline constexpr bool have_simd = true;
#else
inline constexpr bool have_simd = false;
#endif

/// The text of a table field's parts, little-endian so that a store writes
/// it in reading order. int_text: an integer part k < 10^4 right-aligned
/// in eight bytes after blanks, and at int_text_minus + k, k < 1000, the
/// same with a minus before it. point_text: the point and the three
/// decimals of k < 1000. digit_text: the four digits of k < 10^4.
/// Each table has one entry more, so that a load may run past a last entry
/// into the next.
inline constexpr int int_text_minus = 10000;
/// All three in one object, so that one register reaches them.
struct text_table_set {
  std::array<std::uint64_t, int_text_minus + 1000 + 1> int_text;
  std::array<std::uint32_t, 1000 + 1> point_text;
  std::array<std::uint32_t, 10000> digit_text;
};
extern const text_table_set text_tables;
inline constexpr const auto& int_text = text_tables.int_text;
inline constexpr const auto& point_text = text_tables.point_text;
inline constexpr const auto& digit_text = text_tables.digit_text;

/// The i-th field of a lookup group; past the last, the last again.
template <std::size_t i, class... f>
using nth_field = std::tuple_element_t<(i < sizeof...(f) ? i : sizeof...(f) - 1), std::tuple<f...>>;

#if defined(NAVBLEND_SSE2)
namespace paired {

/// A field laid out with others shows an integer part of up to four digits;
/// anything larger takes the one-field path.
inline constexpr double int_limit = 10000;

constexpr double min_of(double a, double b) { return a < b ? a : b; }

/// What one lane needs to know about its field Fw.d. Its digits are those
/// of four groups of four digits: a pair's fields have zeros, the integer
/// part and the decimals widened to seven (two groups); a quad's have the
/// integer part and the decimals widened to three. Either way the integer
/// part ends four bytes before the field's point, and the field starts
/// places bytes before that.
template <int w, int d>
struct lane {
  static constexpr int places = w - d - 1;
  static constexpr double scale = static_cast<double>(pow10_u64[d]);
  // The values the lane lays out: below hi, and above lo, which leaves a
  // place for the minus; with one place none below zero. Tested as a
  // distance from the middle, all exact: a value on or past a bound stays
  // on or past it, and one rounded onto it from inside only takes the
  // one-field path.
  static constexpr double hi = min_of(static_cast<double>(pow10_u64[places]), int_limit);
  static constexpr double lo =
      places >= 2 ? -min_of(static_cast<double>(pow10_u64[places - 1]), int_limit) : 0;
  static constexpr double middle = (hi + lo) / 2, reach = (hi - lo) / 2;
  static constexpr double minus = -below_half_unit(d);
  static constexpr std::uint64_t widen_to_7 = pow10_u64[7 - d];
  static constexpr std::uint64_t widen_to_3 = d <= 3 ? pow10_u64[3 - d] : 0;
  // Where the blanks-and-sign table is read for a four-digit integer part,
  // before the part's own leading zeros move it.
  static constexpr std::int16_t fill_at = static_cast<std::int16_t>(20 - places);
};

/// The rounding of two lanes, in 16-byte rows.
struct alignas(16) split_constants {
  double scale[2], top[2], middle[2], reach[2], minus[2];
};

template <class a, class b>
constexpr split_constants split_of() {
  return {{a::scale, b::scale},
          {a::scale - 1, b::scale - 1},
          {a::middle, b::middle},
          {a::reach, b::reach},
          {a::minus, b::minus}};
}

struct alignas(16) pair_constants {
  split_constants split;
  std::uint64_t widen[2];
  std::int16_t fill_at[8];
};

template <class a, class b>
inline constexpr pair_constants pair_constants_of = {
    split_of<a, b>(), {a::widen_to_7, b::widen_to_7}, {0, a::fill_at, 0, 0, 0, b::fill_at, 0, 0}};

struct alignas(16) quad_constants {
  split_constants split[2];
  std::uint64_t widen[2][2];
  std::int16_t fill_at[8];
};

template <class a, class b, class c, class d>
inline constexpr quad_constants quad_constants_of = {
    {split_of<a, b>(), split_of<c, d>()},
    {{a::widen_to_3, b::widen_to_3}, {c::widen_to_3, d::widen_to_3}},
    {a::fill_at, 0, b::fill_at, 0, c::fill_at, 0, d::fill_at, 0}};

/// The constants every group uses.
struct alignas(16) shared_constants {
  double half[2];
  std::uint64_t abs[2];
  std::uint64_t by_10000[2];  // x 3518437209 / 2^45 is x / 10^4 for any 32-bit x
  std::uint64_t ten_thousand[2];
  std::int16_t by_100[8];  // x 5243 / 2^19 is x / 100 below 43699
  std::int16_t hundred[8];
  std::int16_t by_10[8];  // x 6554 / 2^16 is x / 10 below 100
  std::int16_t tens_out[8];
  std::int16_t thousand[8], ten[8];
  std::int16_t minus_step[8];
  std::int8_t pair_point[16];  // the point's byte: a zero in the digits
  std::int8_t quad_point[16];
};

inline constexpr shared_constants shared = {
    {0.5, 0.5},
    {0x7fffffffffffffff, 0x7fffffffffffffff},
    {3518437209, 3518437209},
    {10000, 10000},
    {5243, 5243, 5243, 5243, 5243, 5243, 5243, 5243},
    {100, 100, 100, 100, 100, 100, 100, 100},
    {6554, 6554, 6554, 6554, 6554, 6554, 6554, 6554},
    {2559, 2559, 2559, 2559, 2559, 2559, 2559, 2559},
    {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
    {10, 10, 10, 10, 10, 10, 10, 10},
    {32, 32, 32, 32, 32, 32, 32, 32},
    {0, 0, 0, 0, 0, 0, 0, 0, '.' - '0', 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, '.' - '0', 0, 0, 0, 0, 0, 0, 0, '.' - '0', 0, 0, 0}};

/// Added to a field's digits from a table offset by its leading zeros: blanks
/// before the first digit shown (the last of them a minus in the second
/// half), '0' from there on.
alignas(64) inline constexpr char fill[64] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '-',
    '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};

/// The constants reached through a pointer the compiler cannot see through:
/// knowing them, it trades a multiply or a compare for several shifts and
/// adds, and rebuilds repeated lanes from one half.
template <class T>
[[gnu::always_inline]] inline const T* hidden(const T* p) {
  asm("" : "+r"(p));
  return p;
}

inline __m128d load_pd(const double* p) { return _mm_load_pd(p); }
inline __m128i load_si(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

/// Two values rounded to their lanes' decimals (c: the lanes' scale and
/// top), the integer parts in the low two dwords of int_part, the decimals
/// in the low two dwords of decimals: how far the product of the
/// fraction and 10^d lies from the integer taken, at least a half for a
/// product on a half, a carry into the integer part, an infinity or a NaN.
/// Rounds as the run's floating-point environment does, to nearest
/// (set_float_environment sees to it).
template <class lanes>
[[gnu::always_inline]] inline __m128d round_two(__m128d v, const lanes* c,
                                                const shared_constants* k, __m128i& int_part,
                                                __m128i& decimals) {
  // Integer part and fraction in doubles: both exact below 2^31.
  const __m128d abs_mask = load_pd(reinterpret_cast<const double*>(k->abs));
  const __m128d a = _mm_and_pd(v, abs_mask);
  int_part = _mm_cvttpd_epi32(a);
  const __m128d f = _mm_sub_pd(a, _mm_cvtepi32_pd(int_part));
  // The conversion rounds f 10^d (below 10^7, so below 2^31) to an
  // integer, ties to even. The product rounded to a double is on the same
  // side of every half as the exact one (rounding keeps order, and halves
  // are doubles), so this is the exact value's rounding unless the product
  // landed on a half; a carry into the integer part is held below 10^d - 1
  // so that it shows as a miss past a half.
  const __m128d p = _mm_mul_pd(f, load_pd(c->scale));
  decimals = _mm_cvtpd_epi32(p);
  const __m128d r = _mm_min_pd(_mm_cvtepi32_pd(decimals), load_pd(c->top));
  return _mm_and_pd(_mm_sub_pd(p, r), abs_mask);
}

/// round_two and its tests: all bits of a lane set when the lane takes its
/// value, none when not. A product on a half (an exact tie too) and a carry
/// go to the one-field path.
[[gnu::always_inline]] inline __m128d split_two(__m128d v, const split_constants* c,
                                                const shared_constants* k, __m128i& int_part,
                                                __m128i& decimals) {
  const __m128d on_half = _mm_cmpge_pd(round_two(v, c, k, int_part, decimals), load_pd(k->half));
  // Fits its lane: no NaN, no infinity, nothing that needs more places.
  const __m128d abs_mask = load_pd(reinterpret_cast<const double*>(k->abs));
  const __m128d fits =
      _mm_cmplt_pd(_mm_and_pd(_mm_sub_pd(v, load_pd(c->middle)), abs_mask), load_pd(c->reach));
  return _mm_andnot_pd(on_half, fits);
}

/// Whether both lanes take their values.
inline bool both(__m128d taken) { return _mm_movemask_pd(taken) == 3; }

/// 16-bit lanes below 10^4 as two lanes each, hundreds first, in lo (the
/// first half's) and hi.
[[gnu::always_inline]] inline void split_hundreds(__m128i groups, const shared_constants* k,
                                                  __m128i& lo, __m128i& hi) {
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(groups, load_si(k->by_100)), 3);
  const __m128i rest = _mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, load_si(k->hundred)));
  lo = _mm_unpacklo_epi16(hundreds, rest);
  hi = _mm_unpackhi_epi16(hundreds, rest);
}

/// Where each field reads the fill, in the lanes of the integer parts: one
/// byte on for every leading zero of the part, 32 on for a value that shows
/// a minus (minus: all ones in those lanes).
[[gnu::always_inline]] inline __m128i fill_offsets(__m128i groups, __m128i minus,
                                                   const std::int16_t* fill_at,
                                                   const shared_constants* k) {
  __m128i at = _mm_add_epi16(_mm_cmpgt_epi16(load_si(k->thousand), groups),
                             _mm_cmpgt_epi16(load_si(k->hundred), groups));
  at = _mm_add_epi16(at, _mm_cmpgt_epi16(load_si(k->ten), groups));
  return _mm_add_epi16(_mm_add_epi16(at, load_si(fill_at)),
                       _mm_and_si128(minus, load_si(k->minus_step)));
}

/// Eight 16-bit lanes below 100 as sixteen digit values, tens first:
/// 256 p - 2559 t is the units times 256 plus the tens t = p / 10.
inline __m128i digit_bytes(__m128i pairs, const shared_constants* k) {
  const __m128i tens = _mm_mulhi_epu16(pairs, load_si(k->by_10));
  return _mm_sub_epi16(_mm_slli_epi16(pairs, 8), _mm_mullo_epi16(tens, load_si(k->tens_out)));
}

/// A field from its digit values, in which its point stands at byte places
/// + shift: moved to start at out, and the blanks, the minus and '0'
/// added from fill + at.
template <int shift>
inline void put_field(__m128i digits, int at, char* out) {
  digits = _mm_srli_si128(digits, shift);
  const __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fill + at));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(digits, add));
}

/// The vector core of render_short_pair: false, before writing anything,
/// when a value is not one the SIMD path takes.
template <int w1, int d1, int w2, int d2, bool lone>
[[gnu::always_inline]] inline bool lay_pair(__m128d v, char* out1, char* out2) {
  using l1 = lane<w1, d1>;
  using l2 = lane<w2, d2>;
  const pair_constants* const c = hidden(&pair_constants_of<l1, l2>);
  const shared_constants* const k = hidden(&shared);
  __m128i int_part, decimals;
  if (!both(split_two(v, &c->split, k, int_part, decimals))) return false;
  // A field's groups in 16-bit lanes: 0, the integer part, and the
  // decimals widened to seven split at 10^4.
  __m128i widened = _mm_unpacklo_epi32(decimals, _mm_setzero_si128());
  if constexpr (l1::widen_to_7 != 1 || l2::widen_to_7 != 1)
    widened = _mm_mul_epu32(widened, load_si(c->widen));
  const __m128i high = _mm_srli_epi64(_mm_mul_epu32(widened, load_si(k->by_10000)), 45);
  const __m128i low = _mm_sub_epi32(widened, _mm_mul_epu32(high, load_si(k->ten_thousand)));
  const __m128i whole = _mm_unpacklo_epi32(int_part, _mm_setzero_si128());
  const __m128i groups = _mm_or_si128(
      _mm_or_si128(_mm_slli_epi64(whole, 16), _mm_slli_epi64(high, 32)), _mm_slli_epi64(low, 48));
  const __m128i minus = _mm_castpd_si128(_mm_cmplt_pd(v, load_pd(c->split.minus)));
  const __m128i at = fill_offsets(groups, minus, c->fill_at, k);
  __m128i first, second;
  split_hundreds(groups, k, first, second);
  // The point stands at byte 8.
  const __m128i point = load_si(k->pair_point);
  put_field<8 - l1::places>(_mm_add_epi8(digit_bytes(first, k), point), _mm_extract_epi16(at, 1),
                            out1);
  if constexpr (!lone)
    put_field<8 - l2::places>(_mm_add_epi8(digit_bytes(second, k), point), _mm_extract_epi16(at, 5),
                              out2);
  return true;
}

/// A quad's field in the first or the second half of its digits, moved to
/// the second half with zeros before it, as put_field takes it. The first
/// half's upper bytes it shifts out; the second half's lower bytes matter
/// only to a field of more than four places.
inline __m128i first_half(__m128i digits) { return _mm_slli_si128(digits, 8); }
template <int places>
inline __m128i second_half(__m128i digits) {
  if constexpr (places <= 4) return digits;
  return _mm_unpackhi_epi64(_mm_setzero_si128(), digits);
}

/// The low two dwords of x times those of the low dword of each half of by,
/// in the low two dwords.
inline __m128i widen_dwords(__m128i x, __m128i by) {
  const __m128i product = _mm_mul_epu32(_mm_unpacklo_epi32(x, _mm_setzero_si128()), by);
  return _mm_shuffle_epi32(product, 0b1000);
}

/// The vector core of render_short_quad: false, before writing anything,
/// when a value is not one the SIMD path takes.
template <int w1, int d1, int w2, int d2, int w3, int d3, int w4, int d4, int n>
[[gnu::always_inline]] inline bool lay_quad(__m128d v12, __m128d v34, char* out1, char* out2,
                                            char* out3, char* out4) {
  using l1 = lane<w1, d1>;
  using l2 = lane<w2, d2>;
  using l3 = lane<w3, d3>;
  using l4 = lane<w4, d4>;
  const quad_constants* const c = hidden(&quad_constants_of<l1, l2, l3, l4>);
  const shared_constants* const k = hidden(&shared);
  // Each half as dwords: integer part, decimals widened to three, twice;
  // one test for all four.
  __m128i int_part, decimals, first, second = _mm_setzero_si128();
  __m128d taken = split_two(v12, &c->split[0], k, int_part, decimals);
  if constexpr (l1::widen_to_3 != 1 || l2::widen_to_3 != 1)
    decimals = widen_dwords(decimals, load_si(c->widen[0]));
  first = _mm_unpacklo_epi32(int_part, decimals);
  if constexpr (n > 2) {
    taken = _mm_and_pd(taken, split_two(v34, &c->split[1], k, int_part, decimals));
    if constexpr (l3::widen_to_3 != 1 || l4::widen_to_3 != 1)
      decimals = widen_dwords(decimals, load_si(c->widen[1]));
    second = _mm_unpacklo_epi32(int_part, decimals);
  }
  if (!both(taken)) return false;
  const __m128i groups = _mm_packs_epi32(first, second);
  __m128i minus = _mm_castpd_si128(_mm_cmplt_pd(v12, load_pd(c->split[0].minus)));
  if constexpr (n > 2)
    minus = _mm_packs_epi32(minus, _mm_castpd_si128(_mm_cmplt_pd(v34, load_pd(c->split[1].minus))));
  else
    minus = _mm_packs_epi32(minus, minus);
  const __m128i at = fill_offsets(groups, minus, c->fill_at, k);
  __m128i pairs12, pairs34;
  split_hundreds(groups, k, pairs12, pairs34);
  // Two fields' digits a vector, the points at bytes 4 and 12.
  const __m128i point = load_si(k->quad_point);
  const __m128i digits12 = _mm_add_epi8(digit_bytes(pairs12, k), point);
  put_field<12 - l1::places>(first_half(digits12), _mm_extract_epi16(at, 0), out1);
  if constexpr (n > 1)
    put_field<12 - l2::places>(second_half<l2::places>(digits12), _mm_extract_epi16(at, 2), out2);
  if constexpr (n > 2) {
    const __m128i digits34 = _mm_add_epi8(digit_bytes(pairs34, k), point);
    put_field<12 - l3::places>(first_half(digits34), _mm_extract_epi16(at, 4), out3);
    if constexpr (n > 3)
      put_field<12 - l4::places>(second_half<l4::places>(digits34), _mm_extract_epi16(at, 6), out4);
  }
  return true;
}

/// The 16-bit lane i of x, as an index.
template <int i>
[[gnu::always_inline]] inline std::size_t lane16(__m128i x) {
  return static_cast<std::uint16_t>(_mm_extract_epi16(x, i));
}

/// What the lanes of a lookup group know about their fields: the rounding
/// of each pair of values, and for each eight fields in 16-bit lanes the
/// largest integer part shown and what a minus adds to it and to its place
/// in int_text.
struct alignas(16) lookup_row {
  double scale[2], top[2], minus[2];
};
template <std::size_t halves>
struct alignas(16) lookup_constants {
  lookup_row row[4 * halves];
  std::int16_t last_int[halves][8];    // the largest integer part the field shows
  std::int16_t minus_fit[halves][8];   // added for a minus: the integer part fits a place fewer
  std::int16_t minus_text[halves][8];  // int_text_minus
};

/// Eight fields of a lookup group in 16-bit lanes, or sixteen.
template <class... f>
inline constexpr std::size_t lookup_halves = sizeof...(f) <= 8 ? 1 : 2;

template <class... f>
inline constexpr lookup_constants<lookup_halves<f...>> lookup_constants_of = [] {
  constexpr int n = sizeof...(f);
  constexpr std::size_t halves = lookup_halves<f...>;
  constexpr int ws[] = {f::w...}, ds[] = {f::d...};
  lookup_constants<halves> t{};
  for (int i = 0; i < static_cast<int>(8 * halves); ++i) {
    const int w = ws[i < n ? i : n - 1], d = ds[i < n ? i : n - 1];
    const int places = w - d - 1;
    // A minus takes a place; four digits at most, and a minus before three.
    const auto limit = static_cast<int>(pow10_u64[places < 4 ? places : 4]);
    const int minus_limit =
        places < 2 ? 0 : static_cast<int>(pow10_u64[places < 4 ? places - 1 : 3]);
    lookup_row& row = t.row[i / 2];
    row.scale[i % 2] = static_cast<double>(pow10_u64[d]);
    row.top[i % 2] = static_cast<double>(pow10_u64[d]) - 1;
    row.minus[i % 2] = -below_half_unit(d);
    t.last_int[i / 8][i % 8] = static_cast<std::int16_t>(limit - 1);
    t.minus_fit[i / 8][i % 8] = static_cast<std::int16_t>(limit - minus_limit);
    t.minus_text[i / 8][i % 8] = int_text_minus;
  }
  return t;
}();

/// Whether row q (fields 2q and 2q + 1) of a lookup group has a field of
/// seven decimals, split as three and four.
template <std::size_t q, class... f>
inline constexpr bool lookup_row_splits =
    nth_field<2 * q, f...>::d == 7 || nth_field<2 * q + 1, f...>::d == 7;

/// The vector core of render_lookup_group: the values rounded two at a time,
/// tested together, and each field's text from the tables. False, before
/// writing anything, when a value is not one the SIMD path takes.
template <class... f>
[[gnu::always_inline]] inline bool lay_lookup(const double* values, char* out) {
  constexpr std::size_t n = sizeof...(f), rows = (n + 1) / 2, halves = lookup_halves<f...>;
  const auto* const c = hidden(&lookup_constants_of<f...>);
  const shared_constants* const k = hidden(&shared);
  const __m128i zero = _mm_setzero_si128();
  __m128d v[8];
  __m128i int_part[8] = {zero, zero, zero, zero, zero, zero, zero, zero}, decimals[8],
          minus[8] = {zero, zero, zero, zero, zero, zero, zero, zero};
  // The worst miss of all lanes: below a half, or a NaN that the integer
  // part turns away below. Up to four rows take it at the end; more fold
  // each row's in as it comes, which frees its register.
  __m128d miss[8], worst = _mm_setzero_pd();
  auto fold = [&]<std::size_t r>(std::integral_constant<std::size_t, r>)
      __attribute__((always_inline)) {
    worst = r == 0 ? miss[0] : _mm_max_pd(worst, miss[r]);
  };
  [&]<std::size_t... r>(std::index_sequence<r...>) __attribute__((always_inline)) {
    ((v[r] = _mm_set_pd(values[nth_field<2 * r + 1, f...>::item],
                        values[nth_field<2 * r, f...>::item]),
      miss[r] = round_two(v[r], &c->row[r], k, int_part[r], decimals[r]),
      rows > 4 ? fold(std::integral_constant<std::size_t, r>{}) : void()),
     ...);
    ((minus[r] = _mm_castpd_si128(_mm_cmplt_pd(v[r], load_pd(c->row[r].minus)))), ...);
    if constexpr (rows <= 4) (fold(std::integral_constant<std::size_t, r>{}), ...);
  }
  (std::make_index_sequence<rows>{});
  // Both tests at one branch: the half test's lanes cover the 16-bit ones.
  __m128i fit = _mm_castpd_si128(_mm_cmplt_pd(worst, load_pd(k->half)));
  // The integer parts of each eight fields in 16-bit lanes, saturated: an
  // infinity, a NaN or a value past 2^31 shows as 2^15 and fails the test
  // as any part too long.
  auto dwords = [](__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), 0b10001000));
  };
  __m128i int_at[2];
  auto half = [&]<std::size_t h>(std::integral_constant<std::size_t, h>)
      __attribute__((always_inline)) {
    const __m128i whole =
        _mm_packs_epi32(_mm_unpacklo_epi64(int_part[4 * h], int_part[4 * h + 1]),
                        _mm_unpacklo_epi64(int_part[4 * h + 2], int_part[4 * h + 3]));
    const __m128i shows_minus = _mm_packs_epi32(dwords(minus[4 * h], minus[4 * h + 1]),
                                                dwords(minus[4 * h + 2], minus[4 * h + 3]));
    const __m128i over =
        _mm_subs_epu16(_mm_adds_epu16(whole, _mm_and_si128(shows_minus, load_si(c->minus_fit[h]))),
                       load_si(c->last_int[h]));
    fit = _mm_and_si128(fit, _mm_cmpeq_epi16(over, zero));
    int_at[h] = _mm_add_epi16(whole, _mm_and_si128(shows_minus, load_si(c->minus_text[h])));
  };
  half(std::integral_constant<std::size_t, 0>{});
  if constexpr (halves > 1) half(std::integral_constant<std::size_t, 1>{});
  if (_mm_movemask_epi8(fit) != 0xffff) return false;
  // Seven decimals as three and four, in rows of their own: the stores
  // below may alias the constants, which would otherwise be read again. A
  // row that splits has its decimals spread to the low dword of each half;
  // one that does not keeps them in its low two dwords.
  __m128i high[8] = {zero, zero, zero, zero, zero, zero, zero, zero}, low[8];
  [&]<std::size_t... r>(std::index_sequence<r...>) __attribute__((always_inline)) {
    auto split = [&]<std::size_t q>(std::integral_constant<std::size_t, q>)
        __attribute__((always_inline)) {
      low[q] = decimals[q];
      if constexpr (lookup_row_splits<q, f...>) {
        const __m128i spread = _mm_unpacklo_epi32(decimals[q], zero);
        high[q] = _mm_srli_epi64(_mm_mul_epu32(spread, load_si(k->by_10000)), 45);
        low[q] = _mm_sub_epi32(spread, _mm_mul_epu32(high[q], load_si(k->ten_thousand)));
      }
    };
    (split(std::integral_constant<std::size_t, r>{}), ...);
  }
  (std::make_index_sequence<rows>{});
  // Each field left to right: the integer part's eight bytes run on over
  // the point and past, onto places laid afterwards. A three-decimal field
  // beside a seven-decimal one finds its decimals in the low part.
  [&]<std::size_t... i>(std::index_sequence<i...>) __attribute__((always_inline)) {
    auto field = [&]<std::size_t j>(std::integral_constant<std::size_t, j>)
        __attribute__((always_inline)) {
      using fj = nth_field<j, f...>;
      constexpr int places = fj::w - fj::d - 1;
      constexpr int lane = (lookup_row_splits<j / 2, f...> ? 4 : 2) * (j % 2);
      char* const at = out + fj::at;
      // The part's places, read from inside its entry: the bytes after them
      // come from the next entry and land where the point and the decimals
      // go next, or on the next field or the slack.
      const auto* const int_entry =
          reinterpret_cast<const char*>(&int_text[lane16<j % 8>(int_at[j / 8])]);
      std::memcpy(at, int_entry + (8 - places), 8);
      if constexpr (fj::d == 7) {
        // The point and three decimals, with four bytes of the next entry
        // that the last four decimals then cover: two stores that the
        // compiler cannot merge into one built in a register.
        std::memcpy(at + places, &point_text[lane16<lane>(high[j / 2])], 8);
        std::memcpy(at + places + 4, &digit_text[lane16<lane>(low[j / 2])], 4);
      } else {
        std::memcpy(at + places, &point_text[lane16<lane>(low[j / 2])], 4);
      }
    };
    (field(std::integral_constant<std::size_t, i>{}), ...);
  }
  (std::make_index_sequence<n>{});
  return true;
}

}  // namespace paired
#endif

/// The fields Fw1.d1 of v1 at out1 and Fw2.d2 of v2 at out2 (out2 past
/// out1's field), one after the other as render_short_field lays them.
/// False when a value is not short.
template <int w1, int d1, int w2, int d2, bool lone>
[[gnu::cold, gnu::noinline]] bool render_pair_apart(double v1, double v2, char* out1, char* out2) {
  if (!render_short_field<d1>(v1, w1, out1)) return false;
  return lone || render_short_field<d2>(v2, w2, out2);
}

/// Two short fields laid out together (is_paired_field), the second past
/// the first: the same text as render_short_field gives each, and the same
/// slack. A lone pair lays the first field only. False when a value is not
/// short, the fields then partly written. simd_only: false as well where
/// the vector lanes decline, with no call to the fields apart (have_simd).
template <int w1, int d1, int w2, int d2, bool lone, bool simd_only = false>
[[gnu::always_inline]] inline bool render_short_pair(double v1, double v2, char* out1, char* out2) {
  static_assert(is_paired_field(w1, d1) && is_paired_field(w2, d2));
#if defined(NAVBLEND_SSE2)
  if (paired::lay_pair<w1, d1, w2, d2, lone>(_mm_set_pd(v2, v1), out1, out2)) return true;
  if constexpr (simd_only && have_simd) return false;
#endif
  return render_pair_apart<w1, d1, w2, d2, lone>(v1, v2, out1, out2);
}

/// As render_pair_apart for the first n of four fields.
template <int w1, int d1, int w2, int d2, int w3, int d3, int w4, int d4, int n>
[[gnu::cold, gnu::noinline]] bool render_quad_apart(double v1, double v2, double v3, double v4,
                                                    char* out1, char* out2, char* out3,
                                                    char* out4) {
  if (!render_short_field<d1>(v1, w1, out1)) return false;
  if (n > 1 && !render_short_field<d2>(v2, w2, out2)) return false;
  if (n > 2 && !render_short_field<d3>(v3, w3, out3)) return false;
  return n <= 3 || render_short_field<d4>(v4, w4, out4);
}

/// The first n (1 to 4) of four short fields laid out together
/// (is_quad_field), each past the one before, as render_short_pair; the
/// shapes and values past n are the last field's again. simd_only as for
/// render_short_pair.
template <int w1, int d1, int w2, int d2, int w3, int d3, int w4, int d4, int n,
          bool simd_only = false>
[[gnu::always_inline]] inline bool render_short_quad(double v1, double v2, double v3, double v4,
                                                     char* out1, char* out2, char* out3,
                                                     char* out4) {
  static_assert(n >= 1 && n <= 4);
  static_assert(is_quad_field(w1, d1) && is_quad_field(w2, d2) && is_quad_field(w3, d3) &&
                is_quad_field(w4, d4));
#if defined(NAVBLEND_SSE2)
  if (paired::lay_quad<w1, d1, w2, d2, w3, d3, w4, d4, n>(_mm_set_pd(v2, v1), _mm_set_pd(v4, v3),
                                                          out1, out2, out3, out4))
    return true;
  if constexpr (simd_only && have_simd) return false;
#endif
  return render_quad_apart<w1, d1, w2, d2, w3, d3, w4, d4, n>(v1, v2, v3, v4, out1, out2, out3,
                                                              out4);
}

/// A field of a lookup group: its shape Fw.d, where it starts in the output
/// and which value it takes.
template <int w_, int d_, std::size_t at_, std::size_t item_>
struct lookup_field {
  static constexpr int w = w_, d = d_;
  static constexpr std::size_t at = at_, item = item_;
};

/// A lookup group's fields two at a time, as render_short_pair lays them:
/// what a block that does not take its values falls back on.
template <class... f>
[[gnu::cold, gnu::noinline]] bool render_lookup_apart(const double* values, char* out) {
  constexpr std::size_t n = sizeof...(f);
  return [&]<std::size_t... r>(std::index_sequence<r...>) {
    auto pair = [&]<std::size_t q>(std::integral_constant<std::size_t, q>) {
      using a = nth_field<2 * q, f...>;
      using b = nth_field<2 * q + 1, f...>;
      return render_short_pair<a::w, a::d, b::w, b::d, 2 * q + 1 == n>(
          values[a::item], values[b::item], out + a::at, out + b::at);
    };
    return (pair(std::integral_constant<std::size_t, r>{}) && ...);
  }
  (std::make_index_sequence<(n + 1) / 2>{});
}

/// One to sixteen table fields (is_lookup_field, lookup_field types), each
/// past the one before, laid out together: the same text as
/// render_short_field gives each, and the same slack. False when a value is
/// not short, the fields then partly written. simd_only as for
/// render_short_pair.
template <bool simd_only, class... f>
[[gnu::always_inline]] inline bool render_lookup_group(const double* values, char* out) {
  static_assert(sizeof...(f) >= 1 && sizeof...(f) <= 16);
  static_assert((is_lookup_field(f::w, f::d) && ...));
#if defined(NAVBLEND_SSE2)
  if (paired::lay_lookup<f...>(values, out)) return true;
  if constexpr (simd_only && have_simd) return false;
#endif
  return render_lookup_apart<f...>(values, out);
}

/// The short field Fw.d of v for any short w and d (is_short_field), as
/// render_short_field; false for any other field or value.
bool render_short(double v, int w, int d, char* out);

}  // namespace nb
