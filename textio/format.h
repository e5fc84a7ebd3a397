// textio/format.h: formatted record output: literals, Iw, Fw.d, repeats and record ends.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

namespace nb {

struct unit;
struct read_account;

enum class edit_kind : unsigned char { literal, int_field, fixed_field, record_end };

/// One edit descriptor. A format is a constexpr array of these.
struct edit {
  edit_kind kind;
  std::string_view text;  // literal only
  int w = 0;              // field width
  int d = 0;              // digits after the point (Fw.d)
  int r = 1;              // repeat count
};

constexpr edit lit(std::string_view s) { return {edit_kind::literal, s, 0, 0, 1}; }
constexpr edit iw(int w, int r = 1) { return {edit_kind::int_field, {}, w, 0, r}; }
constexpr edit fw(int w, int d, int r = 1) { return {edit_kind::fixed_field, {}, w, d, r}; }
constexpr edit slash() { return {edit_kind::record_end, {}, 0, 0, 1}; }

/// One item of a formatted write: an integer for Iw, a double for Fw.d.
struct out_item {
  bool is_int;
  int i;
  double x;
  constexpr out_item(int v) : is_int(true), i(v), x(0) {}      // NOLINT: implicit on purpose
  constexpr out_item(double v) : is_int(false), i(0), x(v) {}  // NOLINT
};

/// Longest record a formatted or free-format write may build.
constexpr std::size_t max_record = 256;

/// Receives each finished record of a write, in order; the text lasts only
/// for the call.
using record_sink = void (*)(void* context, std::string_view record);

/// Pure core of write_formatted: walks the format over the items and hands
/// each finished record to sink. Literals and slashes after the last item are
/// still processed, up to a further field or the end of the format; items
/// left when the format ends are not written. An item whose type does not
/// match its field shows as w asterisks. A record that reaches max_record
/// characters is handed on and continued in the next one.
void build_formatted(std::span<const edit> format, std::span<const out_item> items,
                     record_sink sink, void* context);

/// One formatted write: walks the format, hands each finished record to the
/// unit's write_record (one, plus one per slash processed).
void write_formatted(unit& u, std::span<const edit> format, std::initializer_list<out_item> items,
                     std::source_location where = std::source_location::current());

/// write_formatted with its items in an array.
void write_formatted_items(unit& u, std::span<const edit> format, std::span<const out_item> items,
                           std::source_location where);

/// Counts in a the fields of one written record of format (text without
/// its line end, line its line in the file, from 1) that show asterisks:
/// values too wide for their field. For the out-of-line writers only; the
/// common path never comes here.
void note_asterisks(read_account& a, std::span<const edit> format, std::string_view record,
                    long line);

/// Writes exactly w characters for v into out: right-justified, asterisks
/// when it does not fit. Fields of a formatted write are at most max_record
/// wide.
void render_int(int v, int w, char* out);

/// Writes exactly w characters for v into out: v rounded (exact value, ties
/// to even, at most 16 significant digits) to d decimals; leading zero dropped
/// when one too long; no sign when it rounds to zero; Inf/NaN left-justified
/// with "-" for a set sign bit; asterisks when it does not fit. The short
/// fields of the records take the fast path (short_field.h), every other
/// field the general exact path.
void render_fixed(double v, int w, int d, char* out);

/// render_fixed by the general exact path alone, whatever the field: the
/// reference the fast path is checked against.
void render_fixed_exact(double v, int w, int d, char* out);

}  // namespace nb
