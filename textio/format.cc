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
#include "textio/short_field.h"

namespace nb {

namespace {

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

void fill_stars(int w, char* out) { std::memset(out, '*', static_cast<std::size_t>(w)); }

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
    r[static_cast<std::size_t>(d)] = {static_cast<std::uint64_t>((num + p - 1) / p), s};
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
  if (p - out > 8 || w < 8) std::memset(out, ' ', static_cast<std::size_t>(p - out));
}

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

/// The hot path for a field whose shape is known only at run time: the
/// decimals pick the compiled form (see render_short_field).
constexpr bool (*render_short_for[])(double, int, char*) = {nullptr,
                                                            render_short_field<1>,
                                                            render_short_field<2>,
                                                            render_short_field<3>,
                                                            render_short_field<4>,
                                                            render_short_field<5>,
                                                            render_short_field<6>,
                                                            render_short_field<7>,
                                                            render_short_field<8>};

inline bool render_short(double v, int w, int d, char* out) {
  if (!is_short_field(w, d)) return false;
  return render_short_for[d](v, w, out);
}

/// The field of a rounded value given as digits and point; the exact path,
/// for any d and w. Writes from the right, so no text is built aside.
void place_digits(const decimal_digits& r, bool negative, int w, int d, char* out) {
  const bool sign = negative && r.count != 0;
  const bool leading_zero = r.point <= 0;
  int int_len = leading_zero ? 1 : r.point;
  long len = sign + static_cast<long>(int_len) + 1 + d;
  if (len > w) {
    if (!(leading_zero && len == w + 1L)) return fill_stars(w, out);
    int_len = 0;
    len = w;
  }
  auto digit = [&r](int k) { return k >= 0 && k < r.count ? r.digits[k] : '0'; };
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
  // The hot path first: a real in a short field, with room for its slack.
  if (!reference_io && !item.is_int && e.kind == edit_kind::fixed_field) {
    char* slack_room = rec.room(static_cast<std::size_t>(w) + field_slack);
    if (slack_room != nullptr && render_short(item.x, w, e.d, slack_room)) {
      rec.commit(static_cast<std::size_t>(w));
      return;
    }
  }
  char* out = rec.room(static_cast<std::size_t>(w));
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

}  // namespace

void render_int(int v, int w, char* out) {
  // Through 64 bits so that the most negative int has a magnitude.
  const std::int64_t wide = v;
  const std::uint64_t magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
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
    char field[16 + field_slack];
    if (render_short(v, w, d, field)) return copy_field(out, field, w);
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

namespace {

/// The hot path of a formatted write: a format of literals and real fields
/// only (no slash, no integer field) whose one record fits and whose every
/// field is short. Builds the record straight into a buffer with room for a
/// field's slack and hands it on; false, with nothing handed on, for any
/// other write, which the general walk then does from the start.
bool build_short_record(std::span<const edit> format, std::span<const out_item> items,
                        record_sink sink, void* context) {
  char text[max_record + field_slack];
  std::size_t len = 0;
  std::size_t next = 0;
  for (const edit& e : format) {
    if (e.kind == edit_kind::literal) {
      const std::size_t n = e.text.size();
      if (n > max_record - len) return false;
      if (n == 1) {
        text[len] = e.text[0];
      } else {
        std::memcpy(text + len, e.text.data(), n);
      }
      len += n;
      continue;
    }
    if (e.kind != edit_kind::fixed_field) return false;
    // With the items done the walk stops at the next field.
    if (next == items.size()) break;
    const auto w = static_cast<std::size_t>(e.w);
    for (int k = 0; k < e.r && next < items.size(); ++k) {
      const out_item& item = items[next++];
      if (item.is_int || e.w < 0 || w > max_record - len) return false;
      if (!render_short(item.x, e.w, e.d, text + len)) return false;
      len += w;
    }
  }
  sink(context, std::string_view(text, len));
  return true;
}

}  // namespace

void build_formatted(std::span<const edit> format, std::span<const out_item> items,
                     record_sink sink, void* context) {
  if (!reference_io && build_short_record(format, items, sink, context)) return;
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
        for (int k = 0; k < e.r && next < items.size(); ++k) put_field(rec, e, items[next++]);
        break;
    }
  }
  rec.end_record();
}

void write_formatted_items(unit& u, std::span<const edit> format, std::span<const out_item> items,
                           std::source_location where) {
  unit_target target{&u, where};
  build_formatted(format, items, to_unit, &target);
}

void write_formatted(unit& u, std::span<const edit> format, std::initializer_list<out_item> items,
                     std::source_location where) {
  unit_target target{&u, where};
  build_formatted(format, std::span<const out_item>(items.begin(), items.size()), to_unit, &target);
}

}  // namespace nb
