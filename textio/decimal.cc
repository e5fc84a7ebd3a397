// textio/decimal.cc: exact rounding: 128-bit integers, to_chars for the rest.
#include "textio/decimal.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace nb {

sig16 round_sig16(double v) {
  // Scientific with 15 decimals rounds the exact value to 16 significant
  // digits, ties to even: "d.ddddddddddddddde+XX" (up to three exponent
  // digits).
  char buf[32];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 15);
  assert(res.ec == std::errc{});
  sig16 s{};
  s.digits[0] = buf[0];
  std::memcpy(s.digits + 1, buf + 2, 15);
  const char* p = buf + 18;  // the exponent's sign, after "d.ddddddddddddddde"
  const bool negative_exponent = *p == '-';
  int e = 0;
  for (++p; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  s.exp10 = negative_exponent ? -e : e;
  return s;
}

decimal_digits round_fixed_exact(double v, int d) {
  decimal_digits r{};
  const double a = std::fabs(v);
  if (a == 0) return r;
  // The cap applies when the field would show more than 16 significant
  // digits; judging by the exponent after rounding is safe, because when
  // the rounding carries both ways round at the same digit.
  const sig16 s = round_sig16(a);
  if (s.exp10 + 1 + d > 16) {
    std::memcpy(r.digits, s.digits, 16);
    r.count = 16;
    r.point = s.exp10 + 1;
    return r;
  }
  // Below the cap the integer part has at most 16 digits and d is at most
  // 15 - (-324) = 339 (the smallest subnormal), so the text fits.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, d);
  assert(res.ec == std::errc{});
  int before_point = 0;
  bool in_fraction = false;
  for (const char* p = buf; p < res.ptr; ++p) {
    if (*p == '.') {
      in_fraction = true;
      continue;
    }
    if (r.count == 0 && *p == '0') {
      if (!in_fraction) continue;  // a leading zero of the integer part
      --r.point;                   // a zero between the point and the first digit
      continue;
    }
    assert(r.count < 17);
    if (r.count == 17) break;  // cannot happen below the cap; keeps the array safe
    r.digits[r.count++] = *p;
    if (!in_fraction) ++before_point;
  }
  if (r.count == 0) {
    r.point = 0;
    return r;
  }
  r.point += before_point;
  return r;
}

}  // namespace nb
