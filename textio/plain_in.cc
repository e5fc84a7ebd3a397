// textio/plain_in.cc: a log record of plain values read in one pass over the
// unit's buffer.
//
// Three steps, each tried where the one before refuses, and the general
// reader (free_in) for what all three refuse:
//  1. Pairs around the point (SSE2): two values of up to five integer digits
//     and nine decimals, each loaded so that its decimal point sits at a
//     fixed byte, so that fixed multiply-add weights skip the point; both
//     converted together and divided by 10^10 in one packed division.
//  2. Pairs of any split (SSE2): two values of up to 15 digits, split any
//     way around the point. The integer digits move up one byte over the
//     point (a byte shift and a masked select), the 16 bytes become one
//     integer by multiply-adds, and each value is divided by its own power
//     of ten.
//  3. One value at a time, eight digits at a time (SWAR), to the buffer's
//     end and on every processor: up to 19 digits; past 2^53 the quotient
//     is rounded exactly by 128-bit integer products.
// Every step is exact: an integer below 2^53 over an exact power of ten is
// one correctly rounded division, so each value equals the general reader's
// bit for bit.
#include "textio/plain_in.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "config/target.h"
#if defined(NAVBLEND_SSE2)
#include <emmintrin.h>
#endif

#include "textio/decimal.h"
#include "textio/number_in.h"

namespace nb {

namespace {

// At most this many digits in a plain value: their integer fits 64 bits.
constexpr int max_plain_digits = 19;
// Only this many significant digits count, as the general reader keeps them;
// later ones are dropped, not rounded.
constexpr int kept_digits = 17;
constexpr std::uint64_t two_to_53 = std::uint64_t{1} << 53;

constexpr std::uint64_t zero_bytes = 0x3030303030303030ULL;  // "00000000"
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

/// The value of eight digit bytes (0 to 9 each, the first digit, the most
/// significant, in the lowest byte): SWAR, three multiply-and-shift steps
/// on the whole word that join neighbours into pairs, fours and eights.
std::uint32_t eight_digit_value(std::uint64_t v) {
  v = v * 10 + (v >> 8);  // even bytes: pairs of digits
  v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

/// The bytes of w that are no digit, as their high bits: the has-zero-byte
/// test's range form. Subtracting '0' sets a byte's high bit below '0';
/// adding 0x46 sets it above '9'. Bytes past the first flagged one may be
/// flagged wrongly (a borrow runs on), so only the lowest flag counts.
inline std::uint64_t non_digit_bytes(std::uint64_t w) {
  return ((w + 0x4646464646464646ULL) | (w - zero_bytes)) & high_bits;
}

/// The digits at p into m, eight at a time: returns where they end and adds
/// their count to n. m is only meaningful while n stays at most 19.
inline const char* read_digits(const char* p, std::uint64_t& m, std::size_t& n) {
  for (;;) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t odd = non_digit_bytes(w);
    if (odd == 0) {
      m = m * 100000000 + eight_digit_value(w - zero_bytes);
      p += 8;
      n += 8;
      if (n > max_plain_digits) return p;
      continue;
    }
    // k < 8 digits: shifted to the top of the word, they read as eight
    // digits with k leading zeros.
    const auto k = static_cast<std::size_t>(std::countr_zero(odd) >> 3);
    if (k != 0) m = m * pow10_u64[k] + eight_digit_value((w - zero_bytes) << (64 - 8 * k));
    n += k;
    return p + k;
  }
}

/// The double nearest to m / 10^e for 2^53 < m < 10^17 and 1 <= e <= 19,
/// ties to even. The quotient of m rounded to a double by 10^e is within
/// one unit in the last place; whether it is the nearest is decided
/// exactly by comparing m x 2^s with the midpoints to its neighbours times
/// 10^e, all in 128-bit integers (m x 2^s stays below 2^123, a midpoint's
/// numerator times 10^e below 2^120), and it moves to a neighbour while one
/// is nearer. No case is left undecided, ties included.
double nearest_quotient(std::uint64_t m, std::size_t e) {
  using u128 = unsigned __int128;
  const std::uint64_t d = pow10_u64[e];
  double c = static_cast<double>(m) / exact_pow10[e];
  // Compares m / d with b x 2^(-s): -1, 0 or 1.
  auto against = [&](std::uint64_t b, int s) {
    const u128 x = u128{m} << s;
    const u128 y = u128{b} * d;
    return (x > y) - (x < y);
  };
  for (;;) {
    // c = M x 2^f with 2^52 <= M < 2^53; c lies far inside the normal range.
    const auto bits = std::bit_cast<std::uint64_t>(c);
    const std::uint64_t big_m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const int f = static_cast<int>(bits >> 52) - 1075;
    const bool odd = (big_m & 1) != 0;
    // The midpoint to the next double up: (2M + 1) x 2^(f - 1).
    const int above = against(2 * big_m + 1, 1 - f);
    if (above > 0 || (above == 0 && odd)) {
      c = std::bit_cast<double>(bits + 1);
      continue;
    }
    // The midpoint to the next down, half as far when M is a power of two.
    const int below = big_m == std::uint64_t{1} << 52 ? against(4 * big_m - 1, 2 - f)
                                                      : against(2 * big_m - 1, 1 - f);
    if (below < 0 || (below == 0 && odd)) {
      c = std::bit_cast<double>(bits - 1);
      continue;
    }
    return c;
  }
}

/// The magnitude of a plain value of at most 19 digits: m, all its digits
/// as one integer, over 10^e, as the general reader converts it.
double plain_magnitude(std::uint64_t m, std::size_t e) {
  // Both operands exact: the one rounding of the quotient is the nearest.
  if (m <= two_to_53) return static_cast<double>(m) / exact_pow10[e];
  // Only 17 significant digits count; m > 2^53 has at least 16.
  if (m >= pow10_u64[kept_digits]) {
    const std::size_t dropped = m >= pow10_u64[kept_digits + 1] ? 2 : 1;
    m /= pow10_u64[dropped];
    if (e < dropped) return static_cast<double>(m * pow10_u64[dropped - e]);  // below 10^19
    e -= dropped;
  }
  // A whole number below 2^64 converts with one rounding.
  if (e == 0) return static_cast<double>(m);
  return nearest_quotient(m, e);
}

/// A plain value at p (after its blanks): stores it in v and returns where
/// it ends, or nullptr when the token is not plain. Takes an optional sign,
/// then digits with an optional point, at least one digit and at most 19 in
/// all; the byte after them is the caller's to judge. Reads eight bytes at
/// a time, which the end mark and the buffer's slack allow up to its end.
[[gnu::always_inline]] inline const char* scan_plain(const char* p, double& v) {
  const char lead = *p;
  const bool negative = lead == '-';
  p += negative | (lead == '+');
  std::uint64_t m = 0;
  std::size_t digits = 0;
  p = read_digits(p, m, digits);
  std::size_t e = 0;
  if (*p == '.') {
    const std::size_t int_digits = digits;
    p = read_digits(p + 1, m, digits);
    e = digits - int_digits;
  }
  if (digits - 1 >= max_plain_digits) return nullptr;  // none, or too many
  // No nonzero digit is +0.0, whatever the sign.
  const double magnitude = plain_magnitude(m, e);
  v = negative && m != 0 ? -magnitude : magnitude;
  return p;
}

// What ends a value: a blank or a tab ends any, a line end only the last.
constexpr unsigned char after_blank = 1, after_line = 2;
constexpr auto ends_value = [] {
  std::array<unsigned char, 256> t{};
  t[' '] = t['\t'] = after_blank;
  t['\r'] = t['\n'] = after_line;
  return t;
}();

#if defined(NAVBLEND_SSE2)
// ---- Steps 1 and 2: pairs of values in SSE2 registers ----------------------
//
// Contract of both: two values one blank apart, the first ended by a blank,
// the second by a blank (or, as a record's last value, by any byte up to a
// blank, which the caller judges). They hand back both values and where the
// second ends, or refuse the pair before anything is stored. They read up to
// 27 bytes past a value's start and step 1 up to five bytes before it: the
// caller keeps that much of the buffer around the record.

// Step 1 loads a value's 16 bytes from five before its point, so that its
// integer digits (up to five) end at byte 4, the point is byte 5 and its
// decimals (up to nine) follow from byte 6. Multiply-adds with weights fixed
// for that layout skip the point, and every value is its digits over 10^10.
constexpr int int_room = 5;  // integer digits a value laid so holds at most
constexpr int point_at = 5;  // its point's byte in the register
constexpr int decimal_room = 9;

/// The masks and weights step 1 reads, in one object, so that the value's
/// sign picks them all by one pointer. masks[16 * j + n] keeps the j
/// integer digits and the decimals of a value whose text (its sign aside)
/// takes n bytes before the byte that ends it: n - j - 1 of them. More
/// digits than the room, a point alone, and a point at or past that byte
/// keep every byte, the point among them, so that the digit test refuses
/// the value. j goes up to 16, as far as the point can be from the value's
/// first digit; n only to 15 in a row, as n = 16 (no end within 16 bytes)
/// refuses the value by itself, whatever the mask: its mask is the next
/// row's first, or the last entry's. A value without a sign starts its
/// row count at masks, so that its row is 16 times its point's place plus
/// its end's; one with a minus starts 17 rows before, which counts those
/// places from its first digit. The weights of its digit pairs lie 16 bytes
/// before that start: a negative value's digits weigh their negatives, so
/// that its integer comes out negative from the start.
struct digit_tables {
  alignas(16) std::int16_t negative_weights[8];
  unsigned char gap[16 * 16];
  std::int16_t weights[8];
  unsigned char masks[16 * 16 + 17][16];
};
constexpr std::ptrdiff_t sign_shift = 17 * 16;  // a minus's table start, in bytes before masks
static_assert(offsetof(digit_tables, masks) - offsetof(digit_tables, weights) == 16);
static_assert(offsetof(digit_tables, weights) - offsetof(digit_tables, negative_weights) ==
              sign_shift);
constexpr digit_tables tables = [] {
  digit_tables t{};
  for (int j = 0; j <= 16; ++j)
    for (int n = 0; n < 16; ++n)
      for (int b = 0; b < 16; ++b) {
        const int k = n - j - 1;
        const bool beyond = j > int_room || k < 0 || k > decimal_room || j + k == 0;
        const bool kept =
            (b >= point_at - j && b < point_at) || (b > point_at && b <= point_at + k);
        t.masks[16 * j + n][b] = beyond || kept ? 0xFF : 0;
      }
  for (int b = 0; b < 16; ++b) t.masks[16 * 16 + 16][b] = 0xFF;
  const std::int16_t weights[8] = {100, 1, 10, 1, 100, 1, 100, 1};
  for (int b = 0; b < 8; ++b) {
    t.weights[b] = weights[b];
    t.negative_weights[b] = static_cast<std::int16_t>(-weights[b]);
  }
  return t;
}();

/// A value laid out around its point by step 1: its digits (bytes above 9
/// where a byte is no digit), its sign and where it ends.
struct point_laid {
  __m128i digits;
  const unsigned char* tables;  // its masks' start, as its sign picks it
  std::size_t bad;              // 16 or more: no end within 16 bytes, or a wrong one
  const char* end;              // the byte that ends it
};

/// The place of the lowest set bit of a nonzero mask, as a 64-bit word:
/// the compiler's own bit search gives an int, and widens it again for
/// every address it takes part in. The instruction is the bit search
/// itself (a processor without the newer count takes it as the older scan,
/// which agrees on every nonzero mask). It searches 32 bits, which a byte
/// mask holds, so the mask needs no widening first; the place it writes
/// in the low half of its register clears the high half.
inline std::size_t lowest_bit(unsigned bits) {
  std::size_t place;
  asm("rep bsf %k1, %k0" : "=r"(place) : "r"(bits) : "cc");
  return place;
}

/// Step 1's layout of the value at start: a blank ends it, and for the last
/// value of a record any byte up to a blank, which then has to end a
/// value. Where it ends is found in the 16 bytes at start, without waiting
/// for the load around the point, so that the next value's work can begin
/// at once (the sign stays off that path: it only picks the tables).
template <bool last>
[[gnu::always_inline]] inline point_laid lay_at_point(const char* const start) {
  // Picked by the sign, a select and no arithmetic.
  const unsigned char* const masks =
      reinterpret_cast<const unsigned char*>(&tables) + offsetof(digit_tables, masks);
  const unsigned char* const own = *start == '-' ? masks - sign_shift : masks;
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i ends =
      last ? _mm_cmpeq_epi8(_mm_min_epu8(head, blank), head) : _mm_cmpeq_epi8(head, blank);
  const unsigned end_bits = static_cast<unsigned>(_mm_movemask_epi8(ends)) | 0x10000u;
  const std::size_t len = lowest_bit(end_bits);
  // The point, or the end when no point comes first: the mask of a point
  // at the end keeps every byte, the end among them, which refuses the
  // value. So the point's place is never past the end's, and only the
  // end's needs testing.
  const std::size_t point_pos = lowest_bit(
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_set1_epi8('.')))) |
      end_bits);
  const char* const point = start + point_pos;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(point - point_at));
  const __m128i digits = _mm_and_si128(
      _mm_sub_epi8(bytes, _mm_set1_epi8('0')),
      _mm_load_si128(reinterpret_cast<const __m128i*>(own + 16 * (16 * point_pos + len))));
  // No end within the 16 bytes: a place of 16. The pair's two values are
  // tested together; whether a last value's end byte may end it is the
  // caller's to ask (bad_end).
  return {digits, own, len, start + len};
}

/// 16 when the byte a record's last value ends at cannot end it (a control
/// byte that is no line end), else 0: bad as lay_at_point counts it.
inline std::size_t bad_end(const char* end) {
  return std::size_t{ends_value[static_cast<unsigned char>(*end)] == 0} << 4;
}

/// Nonzero when a byte of either value's digits is no digit: adding 0x76
/// with saturation takes a byte above 9, and only such a byte, to 0x80.
inline unsigned odd_digits(__m128i a, __m128i b) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_adds_epu8(_mm_max_epu8(a, b), _mm_set1_epi8(0x76))));
}

/// What every value of step 1 is over, in both halves of a register:
/// loaded once a record and kept in a register, which the compiler would
/// otherwise rebuild from one half for every pair.
alignas(16) constexpr double ten_to_the_ten[2] = {1e10, 1e10};
inline __m128d scale() {
  __m128d s = _mm_load_pd(ten_to_the_ten);
  asm("" : "+x"(s));
  return s;
}

/// Two digits a 16-bit element into their number: multiply and shift. The
/// element holds the first digit in its low byte; times 256 * 10 + 1, its
/// high byte is ten times that one plus the other (the other's 256 times
/// 2561 wraps to 256 times it; nothing carries, the most being 99). The
/// multiplier is hidden from the compiler, which would otherwise trade the
/// multiply for two shifts and two adds.
inline __m128i digit_pairs_of(__m128i digits) {
  __m128i pair_weight = _mm_set1_epi16(256 * 10 + 1);
  asm("" : "+x"(pair_weight));
  return _mm_srli_epi16(_mm_mullo_epi16(digits, pair_weight), 8);
}

/// Both values of a step 1 pair, a in the low half. Each register's digits
/// make one integer M below 10^15, the value times 10^10: the high eight
/// bytes give the integer digits and the first two decimals (the point
/// weighs nothing), the low eight the other seven decimals and a zero. M
/// and 10^10 are exact, so the one rounding of the packed division gives
/// the nearest double, as every other exact path does.
inline __m128d point_pair_values(const point_laid& a, const point_laid& b, __m128d scale) {
  // Element 2 holds digit 4 and the point, which the mask made zero: ten
  // times digit 4, which the fours weigh 10 instead of 100.
  auto fours = [&](const point_laid& v) {
    return _mm_madd_epi16(digit_pairs_of(v.digits),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(v.tables - 16)));
  };
  // 32-bit elements, signed: a's high part (four digits, then three, below
  // 10^7) and low eight digits, then b's.
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours(a), fours(b)),
                                        _mm_setr_epi16(1000, 1, 10000, 1, 1000, 1, 10000, 1));
  // The high parts and the low parts as doubles, exactly; the high ones
  // times 10^8 stay exact below 10^15, and so does the sum: M, or -M, and
  // +0.0 for no digit, whatever the sign.
  const __m128d high = _mm_cvtepi32_pd(_mm_shuffle_epi32(eights, _MM_SHUFFLE(3, 1, 2, 0)));
  const __m128d low = _mm_cvtepi32_pd(_mm_shuffle_epi32(eights, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128d ints = _mm_add_pd(_mm_mul_pd(high, _mm_set1_pd(1e8)), low);
  return _mm_div_pd(ints, scale);
}

/// The weights of the four-digit step, as a value's sign picks them.
alignas(16) constexpr std::int16_t four_weights[2][8] = {{100, 1, 100, 1, 100, 1, 100, 1},
                                                         {-100, -1, -100, -1, -100, -1, -100, -1}};

/// The two masks that lay out a value of step 2 whose first byte that is no
/// digit stands at j (its point, or its end) and whose end stands at e:
/// moved keeps bytes 1 to j of the 16 loaded one byte early (the integer
/// digits, moved up over the point), kept bytes j + 1 to e - 1 of those in
/// place (the decimals). Byte 0 stays zero.
struct split_masks {
  alignas(16) unsigned char moved[16];
  unsigned char kept[16];
};
constexpr auto split_mask_rows = [] {
  std::array<split_masks, 17 * 17> t{};
  for (int j = 0; j <= 16; ++j)
    for (int e = 0; e <= 16; ++e)
      for (int b = 0; b < 16; ++b) {
        t[17 * j + e].moved[b] = b >= 1 && b <= j ? 0xFF : 0;
        t[17 * j + e].kept[b] = b > j && b < e ? 0xFF : 0;
      }
  return t;
}();

/// A value laid out by step 2: byte 0 zero, then its integer digits, then
/// its decimals, zeros after; with its sign's weights, its integer digits'
/// count and where it ends.
struct split_laid {
  __m128i digits;
  const std::int16_t* weights;
  std::size_t int_digits;
  unsigned bad;     // nonzero: not a value of up to 15 digits ended as it should be
  const char* end;  // the byte that ends it
};

/// Step 2's layout of the value at start: an optional minus, then up to 15
/// digits with an optional point anywhere among them (16 bytes at most),
/// ended by a blank or a tab, or for the last value of a record also by a
/// line end. The integer digits come from a load one byte early, so that
/// they stand one byte up, over the point; the decimals from the load in
/// place; a subtraction that stops at zero turns both into digit values
/// and leaves the bytes no mask kept at zero.
template <bool last>
[[gnu::always_inline]] inline split_laid lay_any_split(const char* const start) {
  // A plus sign, which loggers do not write, is left to step 3.
  const bool negative = *start == '-';
  const char* const body = start + negative;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body));
  const __m128i zeros = _mm_set1_epi8('0');
  const __m128i d = _mm_sub_epi8(bytes, zeros);
  const auto digit_bits = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
  const auto points =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
  // Bits 16 and up are set: 16 digits in a row stop at 16.
  const unsigned others = ~digit_bits;
  const std::size_t int_digits = lowest_bit(others);
  const unsigned point = (points >> int_digits) & 1;
  // With a point, the first byte after the decimals ends the value; the
  // 17th byte, past the register, is asked by itself.
  const std::size_t end = lowest_bit(others & (others - point));
  const unsigned char ends = ends_value[static_cast<unsigned char>(body[end])];
  const unsigned bad = static_cast<unsigned>(end - point - 1 >= 15) |
                       static_cast<unsigned>(last ? ends == 0 : ends != after_blank);
  const split_masks& row = split_mask_rows[17 * int_digits + end];
  const __m128i early = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body - 1));
  const __m128i laid = _mm_subs_epu8(
      _mm_or_si128(
          _mm_and_si128(early, _mm_load_si128(reinterpret_cast<const __m128i*>(row.moved))),
          _mm_and_si128(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(row.kept)))),
      zeros);
  return {laid, four_weights[negative], int_digits, bad, body + end};
}

/// Both values of a step 2 pair, a in the low half: each register's 16
/// digits make one integer M below 10^15 (byte 0 is zero), by multiply-adds
/// on pairs, fours and eights; the value is M over 10^(15 - integer digits).
/// M and the power are exact, so the one rounding of the division gives the
/// nearest double.
inline __m128d split_pair_values(const split_laid& a, const split_laid& b) {
  auto fours = [](const split_laid& v) {
    return _mm_madd_epi16(digit_pairs_of(v.digits),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(v.weights)));
  };
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours(a), fours(b)), _mm_set1_epi32(10000 | 1 << 16));
  const __m128d high = _mm_cvtepi32_pd(_mm_shuffle_epi32(eights, _MM_SHUFFLE(3, 1, 2, 0)));
  const __m128d low = _mm_cvtepi32_pd(_mm_shuffle_epi32(eights, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128d ints = _mm_add_pd(_mm_mul_pd(high, _mm_set1_pd(1e8)), low);
  const __m128d over =
      _mm_loadh_pd(_mm_load_sd(&exact_pow10[15 - a.int_digits]), &exact_pow10[15 - b.int_digits]);
  return _mm_div_pd(ints, over);
}

/// Step 2 on the values at p into it[0] and it[1] (only: the value at p
/// alone into it[0]), stored only once both are good: where the last ends,
/// or nullptr.
template <bool last, bool only = false>
[[gnu::always_inline]] inline const char* take_split_pair(const in_item* it, const char* p) {
  const split_laid x = lay_any_split < last && only > (p);
  const split_laid y = only ? x : lay_any_split<last>(x.end + 1);
  if ((x.bad | y.bad) != 0) return nullptr;
  const __m128d v = split_pair_values(x, y);
  _mm_storel_pd(static_cast<double*>(it[0].p), v);
  if constexpr (!only) _mm_storeh_pd(static_cast<double*>(it[1].p), v);
  return y.end;
}

/// Step 1 on the values at p into it[0] and it[1] (only: the value at p
/// alone into it[0]), stored only once both are good: where the last ends,
/// or nullptr. last: the last is the record's last value.
template <bool last, bool only = false>
[[gnu::always_inline]] inline const char* take_point_pair(const in_item* it, const char* p,
                                                          __m128d ten) {
  const point_laid a = lay_at_point < last && only > (p);
  point_laid b = only ? a : lay_at_point<last>(a.end + 1);
  if constexpr (last) b.bad |= bad_end(b.end);
  if (((a.bad | b.bad) >> 4 | odd_digits(a.digits, b.digits)) != 0) return nullptr;
  const __m128d v = point_pair_values(a, b, ten);
  _mm_storel_pd(static_cast<double*>(it[0].p), v);
  if constexpr (!only) _mm_storeh_pd(static_cast<double*>(it[1].p), v);
  return b.end;
}

/// Step 1, else step 2, on the values at p, as take_point_pair.
template <bool last, bool only = false>
[[gnu::always_inline]] inline const char* take_pair(const in_item* it, const char* p, __m128d ten) {
  const char* const end = take_point_pair<last, only>(it, p, ten);
  return end != nullptr ? end : take_split_pair<last, only>(it, p);
}

// Bytes a record of n values may need the buffer to hold from its start:
// each value with its blank takes at most 18 bytes (a sign, 15 digits, the
// point and the blank), and the loads of the last reach 27 bytes past its
// start; the margin covers the line end read after it.
constexpr std::size_t pairs_reach(std::size_t n) { return 18 * n + 32; }

static_assert(static_cast<unsigned>(in_item::type::real) == 0);

/// Nonzero when an item is no real.
inline unsigned odd_kinds(const in_item* it, std::size_t n) {
  unsigned kinds = 0;
  for (std::size_t k = 0; k < n; ++k) kinds |= static_cast<unsigned>(it[k].kind);
  return kinds;
}

/// odd_kinds for n items, n known when compiled: one or a test each.
template <std::size_t... k>
[[gnu::always_inline]] inline unsigned odd_kinds(const in_item* it, std::index_sequence<k...>) {
  return (static_cast<unsigned>(it[k].kind) | ...);
}

/// The values of a record of any count by steps 1 and 2, one blank apart:
/// where the last ends, or nullptr when a pair is refused or the buffer
/// does not hold pairs_reach(n) bytes from p and five before it. A pair is
/// stored only once both of its values are good.
const char* read_pairs(const char* p, const char* buf, const char* data_end,
                       std::span<const in_item> items) {
  const std::size_t n = items.size();
  if (static_cast<std::size_t>(data_end - p) < pairs_reach(n) || p - buf < point_at ||
      odd_kinds(items.data(), n) != 0)
    return nullptr;
  const __m128d ten = scale();
  const in_item* it = items.data();
  const in_item* const pairs_end = it + (n - 1) / 2 * 2;
  for (; it != pairs_end; it += 2) {
    p = take_pair<false>(it, p, ten);
    if (p == nullptr) return nullptr;
    ++p;
  }
  if (n % 2 == 0) return take_pair<true>(it, p, ten);
  return take_pair<true, true>(it, p, ten);
}
#endif

// ---- Step 3 and the record's end -------------------------------------------

/// Step 3: fills the items from the values at p, one at a time by
/// scan_plain: returns where the last value ends, or nullptr when a value
/// is not plain or anything else stops the read. Reads up to the buffer's
/// end, on every processor.
const char* read_values(const char* p, std::span<const in_item> items) {
  const in_item* const last = items.data() + items.size() - 1;
  for (const in_item* it = items.data();; ++it) {
    if (it->kind != in_item::type::real) return nullptr;
    // Values stand one blank apart in a logger's records: that blank is
    // passed with the value before; any more are skipped here.
    if (static_cast<unsigned char>(*p) <= ' ')
      while (*p == ' ' || *p == '\t') ++p;
    double v;
    p = scan_plain(p, v);
    if (p == nullptr) return nullptr;
    // A blank or a tab ends the value; so does the record's end, but only
    // after the last item. The value is stored only once it ends well.
    const unsigned char ends = ends_value[static_cast<unsigned char>(*p)];
    if (it == last) {
      if (ends == 0) return nullptr;
      *static_cast<double*>(it->p) = v;
      return p;
    }
    if (ends != after_blank) return nullptr;
    *static_cast<double*>(it->p) = v;
    ++p;
  }
}

// A record taken with values left after the last item read, the first of
// them at column.
[[gnu::noinline]] void note_extra(read_state& s, std::string_view record, long column) {
  read_account& account = s.account;
  note_mend(account, mend::skipped, s.records, column);
  if (!account.odd_kept) {
    keep_odd_record(account, record);
    account.odd_kept = true;
  }
}

/// The end of a record whose values end at p, when no CR LF follows them
/// at once: passes the rest of the record as cut_record does and counts
/// values left on it. False, with s as it was, when the record does not end
/// inside the buffer or is longer than the longest.
[[gnu::noinline]] bool take_rest(read_state& s, const char* record_start, const char* p) {
  const char* const buf = s.buf.get();
  const char* const data_end = buf + s.end;
  // The rest of the record is skipped: find its end, as cut_record does.
  // Blanks may pad it; anything else is a value the read leaves unread.
  while (*p == ' ' || *p == '\t') ++p;
  const char* const rest = p;
  while (p < data_end && *p != '\r' && *p != '\n') ++p;
  // A record past the longest one is the general reader's to refuse.
  if (p == data_end || static_cast<std::size_t>(p - record_start) > longest_record) return false;
  s.scanned = 0;
  const char* const record_end = p;
  if (*p == '\r' && p + 1 < data_end && p[1] == '\n') ++p;  // CR LF: past both
  s.skip_to_lf = *p == '\r';
  s.begin = static_cast<std::size_t>(p + 1 - buf);
  ++s.records;
  if (rest != record_end) [[unlikely]]
    note_extra(s, {record_start, static_cast<std::size_t>(record_end - record_start)},
               rest - record_start + 1);
  return true;
}

/// A record taken whose CR LF is at p: the read goes on after it.
[[gnu::always_inline]] inline void take_at_cr_lf(read_state& s, const char* p) {
  s.scanned = 0;
  s.skip_to_lf = false;
  s.begin = static_cast<std::size_t>(p + 2 - s.buf.get());
  ++s.records;
}

/// The end of a record whose values end at p: at once at a CR LF right
/// after them, else as take_rest finds it.
bool end_record(read_state& s, const char* record_start, const char* p) {
  // A logger's record ends right after its last value, at CR LF: no blanks
  // to pass and no end to look for. The end mark after the data is no LF,
  // so the pair lies inside it.
  if (p[0] == '\r' && p[1] == '\n') {
    if (static_cast<std::size_t>(p - record_start) > longest_record) return false;
    take_at_cr_lf(s, p);
    return true;
  }
  return take_rest(s, record_start, p);
}

/// A record by step 3 alone, and its end: false, with s as it was, when the
/// record is not plain or does not end in the buffer.
[[gnu::noinline]] bool take_slowly(read_state& s, const char* record_start,
                                   std::span<const in_item> items) {
  const char* const p = read_values(record_start, items);
  return p != nullptr && end_record(s, record_start, p);
}

#if defined(NAVBLEND_SSE2)
/// A record of n items whose pair k step 1 refused (k = (n - 1) / 2: the
/// last step): the pairs before it again by step 1, that pair and the next
/// by step 2 (a logger's long values, its time and position, stand
/// together at the record's start), the others by step 1 or else step 2,
/// then the record's end; step 3 for the whole record when they refuse.
/// Out of line and from the record's start, so that the common path keeps
/// no more registers for it.
template <std::size_t n, std::size_t k>
[[gnu::noinline]] bool take_fixed_rest(read_state& s, const char* record_start,
                                       std::span<const in_item> items) {
  constexpr std::size_t pairs = (n - 1) / 2;
  const in_item* const it = items.data();
  const __m128d ten = scale();
  const char* p = record_start;
  auto pair = [&]<std::size_t j>(std::integral_constant<std::size_t, j>) {
    p = j == k || j == k + 1 ? take_split_pair<false>(it + 2 * j, p)
                             : take_pair<false>(it + 2 * j, p, ten);
    return p != nullptr && ++p;
  };
  auto all_pairs = [&]<std::size_t... j>(std::index_sequence<j...>) {
    return (pair(std::integral_constant<std::size_t, j>()) && ...);
  };
  if (!all_pairs(std::make_index_sequence<pairs>())) return take_slowly(s, record_start, items);
  constexpr bool only = n % 2 != 0;
  const char* const end = pairs == k || pairs == k + 1
                              ? take_split_pair<true, only>(it + 2 * pairs, p)
                              : take_pair<true, only>(it + 2 * pairs, p, ten);
  if (end == nullptr) return take_slowly(s, record_start, items);
  return end_record(s, record_start, end);
}

/// take_plain_record for a log of n items, n known when compiled: the pairs
/// by step 1 laid out one after the other, the items' kinds checked at
/// once, and the last value's end byte asked only when no CR LF follows it.
/// A logger's record of n values takes at most 18 bytes a value, far below
/// the longest record.
template <std::size_t n>
[[gnu::always_inline]] inline bool take_fixed(read_state& s, const std::size_t at,
                                              std::span<const in_item> items) {
  static_assert(n * 18 < longest_record);
  const char* const buf = s.buf.get();
  const char* const record_start = buf + at;
  const in_item* const it = items.data();
  // The reach of the pairs, counted in places of the buffer (the record
  // begins at most at its end).
  if (s.end - at < pairs_reach(n) || at < point_at ||
      odd_kinds(it, std::make_index_sequence<n>()) != 0) [[unlikely]]
    return take_slowly(s, record_start, items);
  const __m128d ten = scale();
  const char* p = record_start;
  // The pairs before the last step, one after the other; the first that
  // step 1 refuses hands the record to take_fixed_rest with its number,
  // fixed at each place, so that no count is kept.
  bool rest_taken = false;
  auto pairs = [&]<std::size_t... j>(std::index_sequence<j...>) {
    const char* e;
    return (((e = take_point_pair<false>(it + 2 * j, p, ten)) != nullptr
                 ? (p = e + 1, true)
                 : (rest_taken = take_fixed_rest<n, j>(s, record_start, items), false)) &&
            ...);
  };
  if (!pairs(std::make_index_sequence<(n - 1) / 2>())) [[unlikely]]
    return rest_taken;
  // The last pair, or the last value alone in both halves; the last
  // value's end byte is judged below, after the common line end.
  constexpr bool only = n % 2 != 0;
  const point_laid a = lay_at_point<only>(p);
  const point_laid b = only ? a : lay_at_point<true>(a.end + 1);
  if (((a.bad | b.bad) >> 4 | odd_digits(a.digits, b.digits)) != 0) [[unlikely]]
    return take_fixed_rest<n, (n - 1) / 2>(s, record_start, items);
  const char* const end = b.end;
  const __m128d v = point_pair_values(a, b, ten);
  auto store = [&] {
    if constexpr (n % 2 == 0) _mm_storel_pd(static_cast<double*>(it[n - 2].p), v);
    _mm_storeh_pd(static_cast<double*>(it[n - 1].p), v);
  };
  // A logger's record ends right after its last value, at CR LF: both
  // bytes read at once (the reach holds them).
  std::uint16_t line_end;
  std::memcpy(&line_end, end, sizeof line_end);
  if (line_end == ('\r' | '\n' << 8)) [[likely]] {
    store();
    take_at_cr_lf(s, end);
    return true;
  }
  if (bad_end(end) != 0) return take_slowly(s, record_start, items);
  store();
  return take_rest(s, record_start, end);
}
#endif

/// take_plain_record for any number of items; vector: steps 1 and 2 first.
template <bool vector>
[[gnu::noinline]] bool take_any(read_state& s, const char* const record_start,
                                std::span<const in_item> items) {
  if (items.empty()) return false;
#if defined(NAVBLEND_SSE2)
  if constexpr (vector) {
    const char* const p = read_pairs(record_start, s.buf.get(), s.buf.get() + s.end, items);
    if (p != nullptr) return end_record(s, record_start, p);
  }
#endif
  return take_slowly(s, record_start, items);
}

/// Where the next record begins, or false when there is none in the buffer
/// or the fast path is off.
[[gnu::always_inline]] inline bool next_record_at(const read_state& s, std::size_t& at) {
  if (reference_io || !s.buf || s.begin >= s.end) return false;
  at = s.begin;
  // After a record that ended at a CR the next begins after the LF; any
  // other byte there is left to the general reader.
  if (s.skip_to_lf) {
    if (s.buf[at] != '\n') return false;
    ++at;
  }
  return true;
}

}  // namespace

bool take_plain_record(read_state& s, std::span<const in_item> items) {
  std::size_t at;
  if (!next_record_at(s, at)) return false;
#if defined(NAVBLEND_SSE2)
  if (items.size() == 7) return take_fixed<7>(s, at, items);
  if (items.size() == 8) return take_fixed<8>(s, at, items);
  return take_any<true>(s, s.buf.get() + at, items);
#else
  return take_any<false>(s, s.buf.get() + at, items);
#endif
}

bool take_plain_record_portable(read_state& s, std::span<const in_item> items) {
  std::size_t at;
  if (!next_record_at(s, at)) return false;
  return take_any<false>(s, s.buf.get() + at, items);
}

}  // namespace nb
