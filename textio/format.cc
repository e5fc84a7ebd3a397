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
#include "textio/digits.h"
#include "textio/record_text.h"
#include "textio/records.h"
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
  if (shows_minus(v)) text[len++] = '-';
  std::memcpy(text + len, v != v ? "NaN" : "Inf", 3);
  len += 3;
  if (len > w) return fill_stars(w, out);
  std::memcpy(out, text, static_cast<std::size_t>(len));
  std::memset(out + len, ' ', static_cast<std::size_t>(w - len));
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
  render_fixed_exact(v, w, d, out);
}

void render_fixed_exact(double v, int w, int d, char* out) {
  if (w <= 0) return;
  if (!std::isfinite(v)) return render_special(v, w, out);
  if (d < 0) d = 0;
  place_digits(round_fixed_exact(v, d), std::signbit(v), w, d, out);
}

void build_formatted(std::span<const edit> format, std::span<const out_item> items,
                     record_sink sink, void* context) {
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

void note_asterisks(read_account& a, std::span<const edit> format, std::string_view record,
                    long line) {
  std::size_t column = 0;  // where the next edit's text starts, from 0
  int field = 0;
  for (const edit& e : format) {
    if (e.kind == edit_kind::literal) {
      column += e.text.size();
      continue;
    }
    if (e.kind == edit_kind::record_end) return;
    for (int k = 0; k < e.r; ++k) {
      const auto w = static_cast<std::size_t>(e.w);
      ++field;
      // A field that does not fit is asterisks only; a value never holds one.
      if (column < record.size() && record[column] == '*')
        note_mend(a, mend::asterisks, line, static_cast<long>(column) + 1, field);
      column += w;
    }
  }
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
