// textio/number_in.cc: value tokens to doubles, logicals and repeat counts,
// exactly.
#include "textio/number_in.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "textio/decimal.h"
#include "textio/decimal_in.h"

namespace nb {

namespace {

constexpr int max_exact_pow10 = 22;
constexpr std::uint64_t max_exact_int = std::uint64_t{1} << 53;

// Only this many significant digits count; later ones are dropped, not rounded.
constexpr int kept_digits = 17;
// The largest number an exponent may carry, and the range of the decimal
// point position E of 0.d1d2... x 10^E: beyond them no double is near.
constexpr std::int64_t max_exponent_number = 4968;
constexpr std::int64_t max_point = 309;
constexpr std::int64_t min_point = -323;
// At those two positions the range ends inside the decimal value itself:
// the largest double is 0.17976931348623157081... x 10^309 and the smallest
// positive one, 2^-1074, is 0.49406564584124654417... x 10^-323. Both go on
// with more nonzero digits, so 17 kept digits equal to these lie inside the
// range at the top and outside it at the bottom.
constexpr std::uint64_t largest_digits = 17976931348623157;
constexpr std::uint64_t smallest_digits = 49406564584124654;
// Exponent digits saturate here: any larger number is out of range anyway.
constexpr std::int64_t exponent_cap = 100000;

// NaN with every fraction bit set; the sign bit comes from the token.
constexpr std::uint64_t nan_bits = 0x7FFFFFFFFFFFFFFFu;
constexpr std::uint64_t sign_bit = 0x8000000000000000u;

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool is_lead_in(char c) { return c == '+' || c == '-' || c == '0'; }
// Folds an ASCII letter to lower case; no other byte folds onto a letter.
char fold(char c) { return static_cast<char>(c | 0x20); }
bool is_exponent_letter(char c) {
  const char f = fold(c);
  return f == 'e' || f == 'd' || f == 'q';
}

// Adds a significant digit to m unless 17 are kept already.
void keep_digit(char c, std::uint64_t& m, int& k) {
  if (k == kept_digits) return;
  m = m * 10 + static_cast<unsigned>(c - '0');
  ++k;
}

// The rest of a token after its lead-in, when it starts with I or N.
convert_result convert_special(std::string_view rest, std::size_t at, bool negative, double& out) {
  auto spelled = [&](const char* w) {
    return rest.size() == 3 && fold(rest[0]) == w[0] && fold(rest[1]) == w[1] &&
           fold(rest[2]) == w[2];
  };
  if (spelled("inf")) {
    out = negative ? -std::numeric_limits<double>::infinity()
                   : std::numeric_limits<double>::infinity();
    return {};
  }
  if (spelled("nan")) {
    out = std::bit_cast<double>(negative ? nan_bits | sign_bit : nan_bits);
    return {};
  }
  return {error::bad_character, at};
}

// The mantissa as kept: the value is 0.d1...dk x 10^point = m x 10^(point - k).
struct mantissa {
  std::uint64_t m = 0;     // the kept significant digits
  int k = 0;               // how many there are
  std::int64_t point = 0;  // E: where the point stands before d1
  bool has_digit = false;  // a digit was written, zero or not
};

// Digits, a point and digits, from p (just after the lead-in). Returns
// where they end.
const char* scan_mantissa(const char* p, const char* e, mantissa& d) {
  // The lead-in took every zero before the point, so each digit here counts,
  // dropped ones too.
  const char* const int_start = p;
  for (; p != e && is_digit(*p); ++p) keep_digit(*p, d.m, d.k);
  d.point = p - int_start;
  d.has_digit = d.point > 0;
  if (p == e || *p != '.') return p;
  ++p;
  if (d.point == 0) {
    const char* const zeros = p;
    while (p != e && *p == '0') ++p;
    d.point = -(p - zeros);
    d.has_digit |= p != zeros;
  }
  const char* const frac_start = p;
  for (; p != e && is_digit(*p); ++p) keep_digit(*p, d.m, d.k);
  d.has_digit |= p != frac_start;
  return p;
}

// The exponent at p, to the end of the token: a letter with an optional
// sign, or (after a mantissa digit) a bare sign, then digits or none.
// Returns none, 173 with p at the character, or 176 for a number above the limit.
error scan_exponent(const char*& p, const char* e, bool sign_form, std::int64_t& exponent) {
  bool negative = false;
  if (is_exponent_letter(*p)) {
    ++p;
    if (p != e && (*p == '+' || *p == '-')) negative = *p++ == '-';
  } else if (sign_form && (*p == '+' || *p == '-')) {
    negative = *p++ == '-';  // the 1.5-3 form
  } else {
    return error::bad_character;
  }
  exponent = 0;
  for (; p != e && is_digit(*p); ++p)
    if (exponent < exponent_cap) exponent = exponent * 10 + (*p - '0');
  if (p != e) return error::bad_character;
  if (exponent > max_exponent_number) return error::real_range;
  if (negative) exponent = -exponent;
  return error::none;
}

// m x 10^q, m > 0 holding at most 17 digits, to the nearest double; false
// when that double would be 0 or infinite.
bool nearest_double(std::uint64_t m, std::int64_t q, double& out) {
  if (!reference_io && m <= max_exact_int && q >= -max_exact_pow10 && q <= max_exact_pow10) {
    // Both operands are exact, so the one rounding of * or / is the nearest.
    const double d = static_cast<double>(m);
    out = q >= 0 ? d * exact_pow10[q] : d / exact_pow10[-q];
    return true;
  }
#if defined(__cpp_lib_to_chars)
  // Everything else goes to the library's correctly rounded conversion of
  // the canonical text "digits e q".
  char text[48];
  char* p = std::to_chars(text, text + 24, m).ptr;
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text, q).ptr;
  const auto r = std::from_chars(text, p, out, std::chars_format::scientific);
  return r.ec == std::errc{};
#else
  // A library that reads no doubles from text (libc++ 16): our own exact
  // conversion, which the tests hold to the library's where it has one.
  return nearest_double_exact(m, q, out);
#endif
}

}  // namespace

convert_result convert_real(std::string_view token, double& out) {
  const char* const b = token.data();
  const char* const e = b + token.size();
  const char* p = b;
  bool negative = false;
  while (p != e && is_lead_in(*p)) negative |= *p++ == '-';
  if (p != e && (fold(*p) == 'i' || fold(*p) == 'n'))
    return convert_special({p, static_cast<std::size_t>(e - p)}, static_cast<std::size_t>(p - b),
                           negative, out);
  mantissa d;
  p = scan_mantissa(p, e, d);
  std::int64_t exponent = 0;
  if (p != e) {
    const error err = scan_exponent(p, e, d.has_digit, exponent);
    if (err == error::bad_character) return {err, static_cast<std::size_t>(p - b)};
    if (err != error::none) return {err, 0};
  }
  if (d.m == 0) {
    out = 0.0;  // no nonzero digit: +0.0 whatever the signs
    return {};
  }
  const std::int64_t point = d.point + exponent;
  if (point > max_point || point < min_point) return {error::real_range, 0};
  if (point == max_point || point == min_point) {
    // The kept digits as 17 digits, zeros appended: they compare as the
    // values do at one decimal point position.
    const std::uint64_t digits17 = d.m * pow10_u64[kept_digits - d.k];
    if (point == max_point && digits17 > largest_digits) return {error::real_range, 0};
    if (point == min_point && digits17 <= smallest_digits) return {error::real_range, 0};
  }
  double v;
  if (!nearest_double(d.m, point - d.k, v)) return {error::real_range, 0};
  out = negative ? -v : v;
  return {};
}

convert_result convert_logical(std::string_view token, std::int32_t& out) {
  std::size_t i = 0;
  while (i < token.size() && (token[i] == '.' || token[i] == ' ')) ++i;
  if (i == token.size()) return {error::bad_logical, 0};
  const char c = token[i];
  if (c == 'T' || c == 't') {
    out = 1;
    return {};
  }
  if (c == 'F' || c == 'f') {
    out = 0;
    return {};
  }
  return {error::bad_logical, 0};
}

convert_result convert_count(std::string_view text, std::int32_t& out) {
  constexpr std::uint64_t max_count = 2147483647;
  std::size_t i = 0;
  bool negative = false;
  while (i < text.size() && is_lead_in(text[i])) negative |= text[i++] == '-';
  std::uint64_t n = 0;
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) return {error::bad_character, i};
    // Saturate past the limit; a longer count only stays out of range.
    if (n <= max_count + 1) n = n * 10 + static_cast<unsigned>(text[i] - '0');
  }
  // The count is a 32-bit integer first: -2147483648 fits, one more does not.
  if (n > (negative ? max_count + 1 : max_count)) return {error::integer_range, 0};
  if (negative || n == 0) return {error::bad_repeat, 0};
  out = static_cast<std::int32_t>(n);
  return {};
}

}  // namespace nb
