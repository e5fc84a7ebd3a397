// textio/free_out.cc: free-format records and the text of their numbers.
#include "textio/free_out.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "textio/decimal.h"
#include "textio/record_text.h"

namespace nb {

namespace {

char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

/// Digits of n, most significant first, at least min_digits of them.
char* put_unsigned(char* p, std::uint64_t n, int min_digits) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count < min_digits) digits[count++] = '0';
  while (count > 0) *p++ = digits[--count];
  return p;
}

/// The magnitude of the stored value picks the form, before any rounding;
/// 0.1 here is the double nearest one tenth.
bool takes_fixed_form(double magnitude) { return magnitude >= 0.1 && magnitude < 1e16; }

/// 16 significant digits with the point after the integer part. A value
/// below 1 rounds to at least 0.1, so it has one 0 before the point.
char* put_fixed_form(char* p, const sig16& s) {
  if (s.exp10 < 0) {
    p = put_text(p, "0.");
    return put_text(p, std::string_view(s.digits, 16));
  }
  const auto int_len = static_cast<std::size_t>(s.exp10 + 1);
  p = put_text(p, std::string_view(s.digits, int_len));
  *p++ = '.';
  return put_text(p, std::string_view(s.digits + int_len, 16 - int_len));
}

char* put_exponent_form(char* p, const sig16& s) {
  *p++ = s.digits[0];
  *p++ = '.';
  p = put_text(p, std::string_view(s.digits + 1, 15));
  *p++ = 'E';
  *p++ = s.exp10 < 0 ? '-' : '+';
  const int e = s.exp10 < 0 ? -s.exp10 : s.exp10;
  return put_unsigned(p, static_cast<std::uint64_t>(e), e > 99 ? 3 : 2);
}

}  // namespace

std::size_t render_free_real(double v, char* out) {
  char* p = out;
  if (!std::isfinite(v)) {
    if (shows_minus(v)) *p++ = '-';
    p = put_text(p, v != v ? "NaN" : "Inf");
    return static_cast<std::size_t>(p - out);
  }
  // Zero of either sign has no digit to lead the exponent form and no sign.
  if (v == 0) {
    p = put_text(p, "0.000000000000000E+00");
    return static_cast<std::size_t>(p - out);
  }
  if (v < 0) *p++ = '-';
  const sig16 s = round_sig16(v);
  p = takes_fixed_form(std::fabs(v)) ? put_fixed_form(p, s) : put_exponent_form(p, s);
  return static_cast<std::size_t>(p - out);
}

std::size_t render_free_int(int v, char* out) {
  char* p = out;
  const std::int64_t wide = v;
  if (wide < 0) *p++ = '-';
  p = put_unsigned(p, static_cast<std::uint64_t>(wide < 0 ? -wide : wide), 1);
  return static_cast<std::size_t>(p - out);
}

void build_free(std::span<const free_item> items, record_sink sink, void* context) {
  record_text rec(sink, context, /*lead_blank=*/true);
  rec.append(' ');
  bool text_last = false;
  for (const free_item& item : items) {
    if (item.kind == free_item::type::text) {
      rec.append(item.s);
      text_last = true;
      continue;
    }
    if (text_last) rec.append(' ');
    char number[max_free_real];
    const std::size_t len = item.kind == free_item::type::real ? render_free_real(item.x, number)
                                                               : render_free_int(item.i, number);
    rec.append(std::string_view(number, len));
    rec.append(' ');
    text_last = false;
  }
  // The separator after a final number goes; a final text keeps its blanks.
  if (items.size() != 0 && !text_last) rec.drop_last();
  rec.end_record();
}

void write_free(unit& u, std::initializer_list<free_item> items, std::source_location where) {
  unit_target target{&u, where};
  build_free(std::span<const free_item>(items.begin(), items.size()), to_unit, &target);
}

}  // namespace nb
