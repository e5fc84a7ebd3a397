// textio/plain_in.cc: a log record of plain values read in one pass over the
// unit's buffer.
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

constexpr std::uint64_t zero_bytes = 0x3030303030303030ULL;  // "00000000"
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

/// The number of eight digit bytes (values 0 to 9, the first digit in the
/// lowest byte) by multiplies on the whole word.
std::uint32_t eight_digit_value(std::uint64_t v) {
  v = v * 10 + (v >> 8);  // even bytes: pairs of digits
  v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

/// The digit value of byte c, or 10 and more for a byte that is no digit.
inline std::uint64_t digit_of(char c) { return static_cast<unsigned char>(c) - std::uint64_t{'0'}; }

/// A plain value at p (after its blanks): stores it in v and returns where
/// it ends, or nullptr when the token is not plain. The decimals are read
/// eight at a time and scaled up to eight: m holds the digits as one
/// integer and e the power of ten it is over.
[[gnu::always_inline]] inline const char* scan_plain(const char* p, double& v) {
  const char lead = *p;
  const bool negative = lead == '-';
  p += negative | (lead == '+');
  const char* const int_start = p;
  std::uint64_t m = 0;
  for (std::uint64_t c; (c = digit_of(*p)) < 10; ++p) m = m * 10 + c;
  const auto int_digits = static_cast<std::size_t>(p - int_start);
  std::size_t e = 0;
  if (*p == '.') {
    ++p;
    // Up to eight decimals in one word: the first byte that is not a digit
    // ends them (bytes past it may hold anything, the end mark included).
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t values = w - zero_bytes;
    const std::uint64_t not_digit = ((w + 0x4646464646464646ULL) | values) & high_bits;
    const std::uint64_t first = not_digit & (0 - not_digit);
    // Scaled to eight decimals: the bytes past the last digit count as zeros.
    m = m * 100000000 + eight_digit_value(values & ((first >> 7) - 1));
    e = 8;
    if (not_digit != 0) {
      p += std::countr_zero(not_digit) >> 3;
    } else {
      // More than eight decimals: the rest one at a time.
      p += 8;
      for (std::uint64_t c; (c = digit_of(*p)) < 10; ++p, ++e) m = m * 10 + c;
    }
    // The scaled integer must not have wrapped: at most 19 digits in all.
    // A point without a digit on either side is no plain value.
    if (int_digits + e > max_plain_digits || p == int_start + 1) return nullptr;
  } else if (int_digits - 1 >= max_plain_digits) {  // none, or too many
    return nullptr;
  }
  // Both operands exact: the one rounding of the quotient gives the nearest
  // double, as the general conversion does. No nonzero digit is +0.0,
  // whatever the sign.
  if (m > (std::uint64_t{1} << 53)) return nullptr;
  const double magnitude = static_cast<double>(static_cast<std::int64_t>(m)) / exact_pow10[e];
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

// The 16-byte windows: SSE2, which every x86-64 processor has.
#if defined(NAVBLEND_SSE2)
// Bytes a window value takes at most: the sign, then sixteen bytes that hold
// the digits, the point and the byte that ends them.
constexpr std::ptrdiff_t window_reach = 17;

/// Sixteen 0xFF bytes, then sixteen zeros: the 16 bytes at keep_end - n
/// keep the first n bytes of a vector.
alignas(16) constexpr unsigned char keep_table[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr const unsigned char* keep_end = keep_table + 16;
inline __m128i first_bytes(std::size_t n) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep_end - n));
}

/// Where the first blank or tab of the 16 bytes at p stands, or 17 when
/// there is none: a value with its sign takes up to 16 bytes, and must not
/// seem to end at a blank the window does not hold.
inline std::size_t first_blank(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
  return static_cast<std::size_t>(
      std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(blanks)) | 0x20000u));
}

/// The number of the 16 digits in d (values 0 to 9, the first digit, the
/// most significant, in byte 0). SSE2 only: pairs, fours and eights by
/// multiply-adds on 16-bit lanes, the last step on the whole word.
inline std::uint64_t sixteen_digit_value(__m128i d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ten_one = _mm_set1_epi32(10 | 1 << 16);
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), ten_one),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), ten_one));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(100 | 1 << 16));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(10000 | 1 << 16));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

/// scan_plain for a value whose sign, digits, point and ending byte lie
/// within the window_reach bytes at start: where it ends, or nullptr when
/// the token is not plain or longer than the window.
///
/// The digits are laid out as one 15-digit integer M, the integer part from
/// byte 1 on and the decimals after it, zeros behind: the value is M over
/// 10^(15 - integer digits). At most 15 digits keep M below 2^53 and the
/// power exact, so the quotient's one rounding gives the nearest double,
/// the one every other exact path gives.
[[gnu::always_inline]] inline const char* scan_window(const char* const start, double& v) {
  const char lead = *start;
  const bool negative = lead == '-';
  const char* const p = start + (negative | (lead == '+'));
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i d = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const auto digits = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
  const auto points =
      static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
  // Bits 16 and up are set: a window of digits only stops at 16.
  const std::uint64_t others = ~std::uint64_t{digits};
  const auto int_digits = static_cast<std::size_t>(std::countr_zero(others));
  const std::uint64_t point = (points >> int_digits) & 1;
  // With a point, the first byte after the decimals ends the value.
  const auto end = static_cast<std::size_t>(std::countr_zero(others & (others - point)));
  // At least one digit, and the ending byte inside the window: ends 1 to
  // 15 without a point, 2 to 15 with one.
  if (((std::uint64_t{0xFFFE} << point & 0xFFFF) >> end & 1) == 0) return nullptr;
  // The integer digits move up one byte, over the point; the decimals stay.
  // Bytes 0 to int_digits take the shifted digits, the rest those in place
  // up to the end (a select by xor: shifted where the mask is set).
  const __m128i in_place = _mm_and_si128(d, first_bytes(end));
  const __m128i laid = _mm_xor_si128(
      _mm_and_si128(_mm_xor_si128(_mm_slli_si128(d, 1), in_place), first_bytes(int_digits + 1)),
      in_place);
  const auto m = static_cast<std::int64_t>(sixteen_digit_value(laid));
  // The integer's negation, not the quotient's: no digit gives +0.0.
  v = static_cast<double>(negative ? -m : m) / exact_pow10[15 - int_digits];
  return p + end;
}

// Values read two at a time with the point in a fixed place: a value's 16
// bytes are taken from five before its point, so that its integer digits
// (up to five) end at byte 4, the point is byte 5 and its decimals (up to
// nine) follow from byte 6. Multiply-adds with weights fixed for that
// layout skip the point, and every value is its digits over 10^10.
constexpr int int_room = 5;  // integer digits a laid value holds at most
constexpr int point_at = 5;  // its point's byte in the window
constexpr int decimal_room = 9;

/// The tables a laid value reads, in one place, so that the value's sign
/// picks them all by one address, its base. m[16 * j + n] keeps the j
/// integer digits and the decimals of a window whose value (its sign aside)
/// takes n bytes before its ender: n - j - 1 of them. More digits than the
/// room, a point alone, and a point at or past the ender keep every byte,
/// the point among them, so that the digit check refuses the value. j goes
/// up to 16, as far as the point can be from the value's first digit; n
/// only to 15 in a row, as n = 16 (no ender in reach) refuses the value by
/// itself, whatever the mask: its mask is the next row's first, or the last
/// entry's. A value without a sign has its base at m, so that its row is
/// 16 times its point's place plus its ender's; one with a minus has its
/// base 17 rows before, which counts those places from its first digit.
/// What its digit pairs weigh in its fours lies 16 bytes before its base:
/// a negative value's digits weigh their negatives, so that its integer
/// comes out negative from the start.
struct digit_tables {
  alignas(16) std::int16_t negative_weights[8];
  unsigned char gap[16 * 16];
  std::int16_t weights[8];
  unsigned char m[16 * 16 + 17][16];
};
constexpr std::ptrdiff_t sign_shift = 17 * 16;  // a minus's base, in bytes before m
static_assert(offsetof(digit_tables, m) - offsetof(digit_tables, weights) == 16);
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
        t.m[16 * j + n][b] = beyond || kept ? 0xFF : 0;
      }
  for (int b = 0; b < 16; ++b) t.m[16 * 16 + 16][b] = 0xFF;
  const std::int16_t weights[8] = {100, 1, 10, 1, 100, 1, 100, 1};
  for (int b = 0; b < 8; ++b) {
    t.weights[b] = weights[b];
    t.negative_weights[b] = static_cast<std::int16_t>(-weights[b]);
  }
  return t;
}();

/// A value of a pair: its digits (bytes above 9 where a byte is no digit),
/// its sign and where it ends.
struct laid_value {
  __m128i digits;
  const unsigned char* base;  // its tables, as its sign picks them
  std::size_t bad;            // 16 or more: no ender in reach, or a wrong ender
  const char* end;            // the byte that ends it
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

/// The value at start: a blank ends it, and for the last value of a record
/// any byte up to a blank, which then has to end a value. Where it ends is
/// found in the 16 bytes at start, the point's window not waited for, so
/// that the next value's work can begin at once (the sign stays off that
/// path: it only picks the base of the value's tables).
template <bool last>
[[gnu::always_inline]] inline laid_value lay_value(const char* const start) {
  // Picked by the sign, a select and no arithmetic: a minus moves the base.
  const unsigned char* const m =
      reinterpret_cast<const unsigned char*>(&tables) + offsetof(digit_tables, m);
  const unsigned char* const base = *start == '-' ? m - sign_shift : m;
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i enders =
      last ? _mm_cmpeq_epi8(_mm_min_epu8(head, blank), head) : _mm_cmpeq_epi8(head, blank);
  const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(enders)) | 0x10000u;
  const std::size_t len = lowest_bit(ends);
  // The point, or the ender when no point comes first: the mask of a point
  // at the ender keeps every byte, the ender among them, which refuses the
  // value. So the point's place is never past the ender's, and only the
  // ender's needs testing.
  const std::size_t point_pos = lowest_bit(
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_set1_epi8('.')))) | ends);
  const char* const point = start + point_pos;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(point - point_at));
  const __m128i digits = _mm_and_si128(
      _mm_sub_epi8(bytes, _mm_set1_epi8('0')),
      _mm_load_si128(reinterpret_cast<const __m128i*>(base + 16 * (16 * point_pos + len))));
  const char* const end = start + len;
  // No ender within the 16 bytes: a place of 16. The pair's two values are
  // tested together. Whether a last value's ender may end it is the
  // caller's to ask (bad_ender).
  return {digits, base, len, end};
}

/// 16 when the byte a record's last value ends at cannot end it (a control
/// byte that is no line end), else 0: bad as lay_value counts it.
inline std::size_t bad_ender(const char* end) {
  return std::size_t{ends_value[static_cast<unsigned char>(*end)] == 0} << 4;
}

/// Nonzero when a byte of either value's digits is no digit: 0x76 more
/// takes a byte above 9, and only such a byte, to 0x80 or more.
inline unsigned odd_digits(__m128i a, __m128i b) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_adds_epu8(_mm_max_epu8(a, b), _mm_set1_epi8(0x76))));
}

/// What every laid value is over, in both lanes: loaded once a record and
/// kept in a register, which the compiler would otherwise rebuild from one
/// half for every pair.
alignas(16) constexpr double ten_to_the_ten[2] = {1e10, 1e10};
inline __m128d scale() {
  __m128d s = _mm_load_pd(ten_to_the_ten);
  asm("" : "+x"(s));
  return s;
}

/// Both values of a pair, a in the low lane. Each window's digits make one
/// integer M below 10^15, the value times 10^10: the high eight bytes give
/// the integer digits and the first two decimals (the point weighs
/// nothing), the low eight the other seven decimals and a zero. M and
/// 10^10 are exact, so the one rounding of the packed division gives the
/// nearest double, as every other exact path does.
inline __m128d two_values(const laid_value& a, const laid_value& b, __m128d scale) {
  // Each 16-bit lane holds two digits, the first in its low byte: times
  // 256 * 10 + 1, the lane's high byte is ten times that one plus the other
  // (the other's 256 times 2561 wraps to 256 times it; nothing carries, the
  // most being 99). Lane 2 holds digit 4 and the point, which the mask made
  // zero: ten times digit 4, which the fours weigh 10 instead of 100.
  // Hidden from the compiler, which would otherwise trade the multiply for
  // two shifts and two adds.
  __m128i pair_weight = _mm_set1_epi16(256 * 10 + 1);
  asm("" : "+x"(pair_weight));
  auto fours = [&](const laid_value& v) {
    return _mm_madd_epi16(_mm_srli_epi16(_mm_mullo_epi16(v.digits, pair_weight), 8),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(v.base - 16)));
  };
  // 32-bit lanes, signed: a's high part (four digits, then three, below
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

/// The two values at p into it[0] and it[1], stored only once both are
/// good: where the second ends, or nullptr. last: the second is the
/// record's last value. The items' kinds are the caller's to check.
template <bool last>
[[gnu::always_inline]] inline const char* take_pair(const in_item* it, const char* p, __m128d ten) {
  const laid_value a = lay_value<false>(p);
  laid_value b = lay_value<last>(a.end + 1);
  if constexpr (last) b.bad |= bad_ender(b.end);
  if (((a.bad | b.bad) >> 4 | odd_digits(a.digits, b.digits)) != 0) return nullptr;
  const __m128d v = two_values(a, b, ten);
  _mm_storel_pd(static_cast<double*>(it[0].p), v);
  _mm_storeh_pd(static_cast<double*>(it[1].p), v);
  return b.end;
}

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

/// read_values for values one blank apart with at most five integer digits
/// and nine decimals, two at a time; nullptr for anything else. A pair is
/// stored only once both of its values are good.
[[gnu::always_inline]] inline const char* read_pairs(const char* p, const char* buf,
                                                     const char* data_end,
                                                     std::span<const in_item> items) {
  const std::size_t n = items.size();
  // A good value with its blank takes at most 16 bytes, a bad one at most
  // 17 before it is refused; a value's two windows reach 27 bytes past its
  // start, so the two of a pair read at most 44 bytes past the first's,
  // within the 32 bytes more than 17 a value. The point's window of the
  // first value may start five bytes before the record.
  if (data_end - p < static_cast<std::ptrdiff_t>(n) * window_reach + 32 || p - buf < point_at ||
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
  const laid_value a = lay_value<true>(p);
  if (((a.bad | bad_ender(a.end)) >> 4 | odd_digits(a.digits, a.digits)) != 0) return nullptr;
  _mm_storel_pd(static_cast<double*>(it->p), two_values(a, a, ten));
  return a.end;
}
#endif

/// Fills the items from the values at p, as scan_plain and the record's
/// rules read them: returns where the last value ends, or nullptr when a
/// value is not plain or anything else stops the read. Scans a byte at a
/// time, so that it can read up to the buffer's end.
const char* read_values_bytewise(const char* p, std::span<const in_item> items) {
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

/// read_values_bytewise with one window a value, each window before
/// data_end; nullptr also for a value longer than its window.
const char* read_values(const char* p, const char* data_end, std::span<const in_item> items) {
#if defined(NAVBLEND_SSE2)
  const in_item* const last = items.data() + items.size() - 1;
  // A value with its ending byte takes at most window_reach bytes, so the
  // windows of values one blank apart stay inside this budget; a run of
  // blanks moves the rest on and asks again.
  auto room_for = [&](const in_item* from) {
    return data_end - p >= (last - from + 1) * window_reach;
  };
  if (!room_for(items.data())) return nullptr;
  for (const in_item* it = items.data();; ++it) {
    if (it->kind != in_item::type::real) return nullptr;
    if (static_cast<unsigned char>(*p) <= ' ') [[unlikely]] {
      while (*p == ' ' || *p == '\t') ++p;
      if (!room_for(it)) return nullptr;
    }
    const char* const start = p;
    double v;
    if (it == last) {
      p = scan_window(start, v);
      if (p == nullptr || ends_value[static_cast<unsigned char>(*p)] == 0) return nullptr;
      *static_cast<double*>(it->p) = v;
      return p;
    }
    // The next value starts after the first blank, found from the bytes
    // alone: the next value's work need not wait for this one's digits.
    // This value must end right at that blank.
    p = start + first_blank(start) + 1;
    if (scan_window(start, v) != p - 1) return nullptr;
    *static_cast<double*>(it->p) = v;
  }
#else
  (void)p;
  (void)data_end;
  (void)items;
  return nullptr;
#endif
}

/// The values of a record read_pairs leaves: in windows, and near the
/// buffer's end or for a value too long for a window a byte at a time.
[[gnu::noinline]] const char* read_values_slowly(const char* p, const char* data_end,
                                                 std::span<const in_item> items) {
  const char* const end = read_values(p, data_end, items);
  return end != nullptr ? end : read_values_bytewise(p, items);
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

/// The values of a record the fast steps leave, and its end: false, with s
/// as it was, when the record is not plain or does not end in the buffer.
[[gnu::noinline]] bool take_slowly(read_state& s, const char* record_start,
                                   std::span<const in_item> items) {
  const char* const p = read_values_slowly(record_start, s.buf.get() + s.end, items);
  return p != nullptr && end_record(s, record_start, p);
}

#if defined(NAVBLEND_SSE2)
/// take_plain_record for a log of n items, n known when compiled (the two
/// logs' counts): the pairs and the last step laid out one after the other,
/// the items' kinds checked at once, and the last value's ender asked only
/// when no CR LF follows it. A logger's record of n values takes at most
/// 16 bytes a value, far below the longest record.
template <std::size_t n>
[[gnu::always_inline]] inline bool take_fixed(read_state& s, const std::size_t at,
                                              std::span<const in_item> items) {
  static_assert(n * 16 < longest_record);
  const char* const buf = s.buf.get();
  const char* const record_start = buf + at;
  const in_item* const it = items.data();
  // The reach of read_pairs, with n known, counted in places of the
  // buffer (the record begins at most at its end).
  if (s.end - at < n * window_reach + 32 || at < point_at ||
      odd_kinds(it, std::make_index_sequence<n>()) != 0) [[unlikely]]
    return take_slowly(s, record_start, items);
  const __m128d ten = scale();
  const char* p = record_start;
  // The pairs before the last step, one after the other.
  auto pairs = [&]<std::size_t... k>(std::index_sequence<k...>) {
    return ((p = take_pair<false>(it + 2 * k, p, ten), p != nullptr && ++p) && ...);
  };
  if (!pairs(std::make_index_sequence<(n - 1) / 2>())) [[unlikely]]
    return take_slowly(s, record_start, items);
  // The last pair, or the last value alone in both lanes.
  const laid_value a = lay_value<n % 2 != 0>(p);
  const laid_value b = n % 2 == 0 ? lay_value<true>(a.end + 1) : a;
  if (((a.bad | b.bad) >> 4 | odd_digits(a.digits, b.digits)) != 0) [[unlikely]]
    return take_slowly(s, record_start, items);
  const char* const end = b.end;
  const __m128d v = two_values(a, b, ten);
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
  if (bad_ender(end) != 0) return take_slowly(s, record_start, items);
  store();
  return take_rest(s, record_start, end);
}
#endif

/// take_plain_record for any number of items.
[[gnu::noinline]] bool take_any(read_state& s, const char* const record_start,
                                std::span<const in_item> items) {
  if (items.empty()) return false;
#if defined(NAVBLEND_SSE2)
  const char* const p = read_pairs(record_start, s.buf.get(), s.buf.get() + s.end, items);
  if (p != nullptr) return end_record(s, record_start, p);
#endif
  return take_slowly(s, record_start, items);
}

}  // namespace

bool take_plain_record(read_state& s, std::span<const in_item> items) {
  if (reference_io || !s.buf || s.begin >= s.end) return false;
  std::size_t at = s.begin;
  // After a record that ended at a CR the next begins after the LF; any
  // other byte there is left to the general reader.
  if (s.skip_to_lf) {
    if (s.buf[at] != '\n') return false;
    ++at;
  }
#if defined(NAVBLEND_SSE2)
  if (items.size() == 7) return take_fixed<7>(s, at, items);
  if (items.size() == 8) return take_fixed<8>(s, at, items);
#endif
  return take_any(s, s.buf.get() + at, items);
}

}  // namespace nb
