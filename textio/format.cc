// textio/format.cc: formatted records: the format walk, Iw and Fw.d fields.
#include "textio/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "textio/decimal.h"
#include "textio/record_text.h"

namespace nb {

namespace {

// "00" "01" ... "99": two digits per division by 100.
constexpr char digit_pairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/// Writes the digits of n ending just before end, at least min_digits of
/// them (zero-padded on the left); returns where they start.
char* write_digits(std::uint64_t n, int min_digits, char* end) {
  char* p = end;
  while (n >= 100) {
    const std::uint64_t pair = n % 100;
    n /= 100;
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * pair, 2);
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * n, 2);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  while (end - p < min_digits) *--p = '0';
  return p;
}

void fill_stars(int w, char* out) {
  std::memset(out, '*', static_cast<std::size_t>(w));
}

/// Right-justifies text of length len in w characters.
void put_right(const char* text, int len, int w, char* out) {
  std::memset(out, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(out + (w - len), text, static_cast<std::size_t>(len));
}

/// Infinity and NaN: left-justified, "-" for a set sign bit, whatever d is.
void render_special(double v, int w, char* out) {
  char text[4];
  int len = 0;
  if (std::signbit(v)) text[len++] = '-';
  std::memcpy(text + len, v != v ? "NaN" : "Inf", 3);
  len += 3;
  if (len > w) return fill_stars(w, out);
  std::memcpy(out, text, static_cast<std::size_t>(len));
  std::memset(out + len, ' ', static_cast<std::size_t>(w - len));
}

/// floor(n / 10^d) as a multiply by a rounded-up reciprocal: with
/// 2^s <= 10^d < 2^(s+1) and m = ceil(2^(64+s) / 10^d), the error of
/// n m / 2^(64+s) stays below 10^-d for every n < 2^63, so the floor is exact.
struct reciprocal {
  std::uint64_t m;
  int s;
};

constexpr auto pow10_reciprocals = [] {
  std::array<reciprocal, 18> r{};
  unsigned __int128 p = 1;
  for (int d = 1; d < 18; ++d) {
    p *= 10;
    int s = 0;
    while ((static_cast<unsigned __int128>(1) << (s + 1)) <= p) ++s;
    const unsigned __int128 num = static_cast<unsigned __int128>(1) << (64 + s);
    r[static_cast<std::size_t>(d)] = {
        static_cast<std::uint64_t>((num + p - 1) / p), s};
  }
  return r;
}();

std::uint64_t divide_pow10(std::uint64_t n, int d) {
  if (d == 0) return n;
  const reciprocal& r = pow10_reciprocals[static_cast<std::size_t>(d)];
  const auto product = static_cast<unsigned __int128>(n) * r.m;
  return static_cast<std::uint64_t>(product >> 64) >> r.s;
}

/// Decimal digits of n (1 for 0).
int digit_count(std::uint64_t n) {
  const int t = (std::bit_width(n) * 1233) >> 12;  // log10(2) ~ 1233 / 4096
  // Without branches: the length of a field's integer part varies at random.
  return std::max(t + static_cast<int>(n >= pow10_u64[t]), 1);
}

/// Exactly d digits of f < 10^d ending just before end; returns where they
/// start. The decimals of every field of the program fit 32 bits, whose
/// divisions by 100 are cheaper.
template <class uint>
char* write_fraction_as(uint f, int d, char* end) {
  char* p = end;
  for (; d >= 2; d -= 2) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * (f % 100), 2);
    f /= 100;
  }
  if (d == 1) *--p = static_cast<char>('0' + f);
  return p;
}

char* write_fraction(std::uint64_t f, int d, char* end) {
  if (d <= 9) return write_fraction_as(static_cast<std::uint32_t>(f), d, end);
  return write_fraction_as(f, d, end);
}

/// The field of n / 10^d (n <= 10^16 from scale_round, d <= 17); the hot
/// path. Written straight into the field from the right, so nothing is
/// stored twice or read back.
void place_scaled(std::uint64_t n, bool negative, int w, int d, char* out) {
  const std::uint64_t int_part = divide_pow10(n, d);
  const std::uint64_t fraction = n - int_part * pow10_u64[d];
  const bool sign = negative && n != 0;
  const int len = sign + digit_count(int_part) + 1 + d;
  // A value below 1 loses its leading zero when that makes it fit.
  const bool drop_zero = int_part == 0 && len == w + 1;
  if (len > w && !drop_zero) return fill_stars(w, out);
  // Most fields have a few leading blanks: one fixed store covers them.
  if (w >= 8) std::memcpy(out, "        ", 8);
  char* p = out + w;
  p = write_fraction(fraction, d, p);
  *--p = '.';
  if (!drop_zero) p = write_digits(int_part, 1, p);
  if (sign) *--p = '-';
  if (p - out > 8 || w < 8)
    std::memset(out, ' ', static_cast<std::size_t>(p - out));
}

/// Eight ASCII digits of x < 10^8, the first in the lowest byte, so that a
/// little-endian store writes them in reading order. The halvings work on
/// all lanes of the word at once: 10486 / 2^20 is 1/100 for lanes below
/// 43699, 103 / 2^10 is 1/10 for lanes below 179, and no lane's product
/// reaches the next lane.
std::uint64_t eight_digits(std::uint32_t x) {
  static_assert(std::endian::native == std::endian::little, "the digit lanes assume little-endian");
  std::uint64_t v = x / 10000 | static_cast<std::uint64_t>(x % 10000) << 32;
  std::uint64_t q = (v * 10486 >> 20) & 0x0000007F0000007FULL;
  v = q | (v - q * 100) << 16;
  q = (v * 103 >> 10) & 0x000F000F000F000FULL;
  v = q | (v - q * 10) << 8;
  return v + 0x3030303030303030ULL;
}

/// The same word for x < 10^4 from two digit pairs: "0000" then the four
/// digits. Most integer parts and every three- or four-decimal fraction of
/// the program's fields take this cheaper way.
std::uint64_t four_digits(std::uint32_t x) {
  const std::uint32_t hi = x / 100;
  std::uint16_t a, b;
  std::memcpy(&a, digit_pairs + 2 * hi, 2);
  std::memcpy(&b, digit_pairs + 2 * (x - hi * 100), 2);
  return 0x30303030ULL | static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint64_t>(b) << 48;
}

constexpr std::uint64_t eight_blanks = 0x2020202020202020ULL;

/// Bytes of an eight-digit word to keep when k digits are significant:
/// the last k (the high bytes); the leading zeros before them become blanks.
constexpr auto significant_bytes = [] {
  std::array<std::uint64_t, 9> t{};
  for (int k = 1; k <= 8; ++k) t[static_cast<std::size_t>(k)] = ~0ULL << (8 * (8 - k));
  return t;
}();

/// Copies w bytes, 4 <= w <= 16, as two overlapping fixed-size moves.
inline void copy_field(char* out, const char* src, int w) {
  if (w >= 8) {
    std::memcpy(out, src, 8);
    std::memcpy(out + w - 8, src + w - 8, 8);
  } else {
    std::memcpy(out, src, 4);
    std::memcpy(out + w - 4, src + w - 4, 4);
  }
}

/// A short field: 4 <= w <= 16, 1 <= d <= 8, the rounded value's integer
/// part below 10^8 and its d decimals. Builds the text around a fixed point
/// in a scratch word by word (no loop over the digits, no branch on them)
/// and copies the field's w bytes out.
[[gnu::always_inline]] inline void place_short(std::uint32_t int_part, std::uint32_t fraction,
                                               bool negative, int w, int d, char* out) {
  const bool sign = negative && (int_part | fraction) != 0;
  std::uint64_t int_word;
  int int_len;
  if (int_part < 10000) {
    int_word = four_digits(int_part);
    int_len = 1 + (int_part >= 10) + (int_part >= 100) + (int_part >= 1000);
  } else {
    int_word = eight_digits(int_part);
    int_len = digit_count(int_part);
  }
  const int len = sign + int_len + 1 + d;
  if (len > w) {
    // A value below 1 loses its leading zero when that makes it fit.
    if (int_part != 0 || len != w + 1) return fill_stars(w, out);
    int_len = 0;
  }
  // The point stands at scratch[23]: eight blanks, eight integer digits with
  // their leading zeros blanked, the point, then the decimals. The decimals
  // go first: their word's leading zeros fall where the integer word lands.
  char scratch[32];
  const std::uint64_t frac_word = d <= 4 ? four_digits(fraction) : eight_digits(fraction);
  std::memcpy(scratch + 16 + d, &frac_word, 8);
  const std::uint64_t keep = significant_bytes[static_cast<std::size_t>(int_len)];
  int_word = (int_word & keep) | (eight_blanks & ~keep);
  std::memcpy(scratch + 7, &eight_blanks, 8);
  std::memcpy(scratch + 15, &int_word, 8);
  scratch[23] = '.';
  if (sign) scratch[22 - int_len] = '-';
  copy_field(out, scratch + 24 + d - w, w);
}

/// Biased exponents of the magnitudes that split by shifts alone:
/// 2^-11 <= |v| < 2^26.
constexpr int split_min_biased = 1012;
constexpr int split_max_biased = 1048;
/// Below 2^-11 and down to 2^-75 the scaled value m x 10^d (under 2^80)
/// shifts right by 64 to 127 bits; below that it rounds to 0 at any d <= 8.
constexpr int tiny_min_biased = 948;

/// The hot path for the program's fields: false, with out untouched, when
/// the field is not short (see place_short) or v is not a finite number.
[[gnu::always_inline]] inline bool render_short(double v, int w, int d, char* out) {
  if (d < 1 || d > 8 || w < 4 || w > 16) return false;
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  const std::uint64_t scale = pow10_u64[d];
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  std::uint64_t int_part = 0;
  std::uint64_t fraction = 0;
  if (biased >= split_min_biased) {
    if (biased > split_max_biased) return false;
    // |v| = m / 2^shift with 27 <= shift <= 63: the integer part is m's top
    // bits, the fraction its low bits as a 64-bit binary fraction, and that
    // times 10^d has the decimals in its high word and what is left over, a
    // binary fraction again, in its low word. No variable 128-bit shift.
    const int shift = 1075 - biased;
    int_part = m >> shift;
    const auto p = static_cast<unsigned __int128>(m << (64 - shift)) * scale;
    fraction = static_cast<std::uint64_t>(p >> 64);
    const auto rest = static_cast<std::uint64_t>(p);
    // Ties to even: with d >= 1 the parity of the whole scaled value is that
    // of its decimals.
    fraction += static_cast<std::uint64_t>((rest > half) | ((rest == half) & (fraction & 1)));
    // Rounding up the last decimal can carry into the integer part.
    const bool carry = fraction == scale;
    int_part += carry;
    if (carry) fraction = 0;
  } else if (biased >= tiny_min_biased) {
    // m x 10^d / 2^shift with 64 <= shift <= 127: the quotient comes from
    // the high word alone and stays below 10^d (|v| < 2^-11); the remainder
    // is left-aligned, with a sticky bit for anything in the low word.
    const int s = 1011 - biased;  // shift - 64, 0 to 63
    const auto p = static_cast<unsigned __int128>(m) * scale;
    const auto hi = static_cast<std::uint64_t>(p >> 64);
    const auto lo = static_cast<std::uint64_t>(p);
    fraction = hi >> s;
    const std::uint64_t rest = s == 0 ? lo : (hi << (64 - s)) | (lo != 0);
    fraction += static_cast<std::uint64_t>((rest > half) | ((rest == half) & (fraction & 1)));
  }
  place_short(static_cast<std::uint32_t>(int_part), static_cast<std::uint32_t>(fraction), negative,
              w, d, out);
  return true;
}

/// The field of a rounded value given as digits and point; the exact path,
/// for any d and w. Writes from the right, so no text is built aside.
void place_digits(const decimal_digits& r, bool negative, int w, int d,
                  char* out) {
  const bool sign = negative && r.count != 0;
  const bool leading_zero = r.point <= 0;
  int int_len = leading_zero ? 1 : r.point;
  long len = sign + static_cast<long>(int_len) + 1 + d;
  if (len > w) {
    if (!(leading_zero && len == w + 1L)) return fill_stars(w, out);
    int_len = 0;
    len = w;
  }
  auto digit = [&r](int k) {
    return k >= 0 && k < r.count ? r.digits[k] : '0';
  };
  char* p = out + w;
  for (int i = d - 1; i >= 0; --i) *--p = digit(r.point + i);
  *--p = '.';
  for (int i = int_len - 1; i >= 0; --i) *--p = leading_zero ? '0' : digit(i);
  if (sign) *--p = '-';
  std::memset(out, ' ', static_cast<std::size_t>(p - out));
}

void put_field(record_text& rec, const edit& e, const out_item& item) {
  const int w = std::clamp(e.w, 0, static_cast<int>(max_record));
  assert(w == e.w && "a field wider than a record");
  char* out = rec.room(static_cast<std::size_t>(w));
  // The hot path first: a real in a short field that fits the record.
  if (!reference_io && out != nullptr && !item.is_int && e.kind == edit_kind::fixed_field &&
      render_short(item.x, w, e.d, out)) {
    rec.commit(static_cast<std::size_t>(w));
    return;
  }
  char aside[max_record];
  char* dst = out != nullptr ? out : aside;
  const bool matches = item.is_int == (e.kind == edit_kind::int_field);
  if (!matches) {
    fill_stars(w, dst);
  } else if (item.is_int) {
    render_int(item.i, w, dst);
  } else {
    render_fixed(item.x, w, e.d, dst);
  }
  if (out != nullptr) {
    rec.commit(static_cast<std::size_t>(w));
  } else {
    rec.append(std::string_view(aside, static_cast<std::size_t>(w)));
  }
}

struct unit_target {
  unit* u;
  std::source_location where;
};

void to_unit(void* context, std::string_view record) {
  const auto* t = static_cast<const unit_target*>(context);
  write_record(*t->u, record, t->where);
}

}  // namespace

void render_int(int v, int w, char* out) {
  // Through 64 bits so that the most negative int has a magnitude.
  const std::int64_t wide = v;
  const std::uint64_t magnitude =
      static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
  char text[16];
  char* end = text + sizeof text;
  char* first = write_digits(magnitude, 1, end);
  if (v < 0) *--first = '-';
  const int len = static_cast<int>(end - first);
  if (len > w) return fill_stars(w, out);
  put_right(first, len, w, out);
}

void render_fixed(double v, int w, int d, char* out) {
  if constexpr (!reference_io) {
    if (render_short(v, w, d, out)) return;
  }
  if (w <= 0) return;
  if (!std::isfinite(v)) return render_special(v, w, out);
  if (d < 0) d = 0;
  const bool negative = std::signbit(v);
  if constexpr (!reference_io) {
    std::uint64_t n = 0;
    if (scale_round(v, d, n)) return place_scaled(n, negative, w, d, out);
  }
  place_digits(round_fixed_exact(v, d), negative, w, d, out);
}

void build_formatted(std::span<const edit> format,
                     std::span<const out_item> items, record_sink sink,
                     void* context) {
  record_text rec(sink, context);
  std::size_t next = 0;
  for (const edit& e : format) {
    switch (e.kind) {
      case edit_kind::literal:
        rec.append(e.text);
        break;
      case edit_kind::record_end:
        rec.end_record();
        break;
      case edit_kind::int_field:
      case edit_kind::fixed_field:
        // With the items done the walk stops at the next field.
        if (next == items.size()) {
          rec.end_record();
          return;
        }
        for (int k = 0; k < e.r && next < items.size(); ++k)
          put_field(rec, e, items[next++]);
        break;
    }
  }
  rec.end_record();
}

void write_formatted(unit& u, std::span<const edit> format,
                     std::initializer_list<out_item> items,
                     std::source_location where) {
  unit_target target{&u, where};
  build_formatted(format,
                  std::span<const out_item>(items.begin(), items.size()),
                  to_unit, &target);
}

}  // namespace nb
