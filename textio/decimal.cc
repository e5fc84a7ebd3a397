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

namespace {

using u128 = unsigned __int128;

constexpr int max_fast_decimals = 17;  // 2^53 x 10^17 < 2^110: the product fits 128 bits
constexpr std::uint64_t sig_limit = 10000000000000000ULL;  // 10^16

}  // namespace

bool scale_round(double v, int d, std::uint64_t& n) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0x7ff || d < 0 || d > max_fast_decimals) return false;
  // |v| = m / 2^shift exactly.
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int shift = 1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    shift = 1075 - biased;
  }
  if (shift <= 0) return false;
  // m x 10^d < 2^110 is far below half of 2^127, so any larger shift gives
  // the same 0 and the 128-bit shifts below stay defined.
  shift = std::min(shift, 127);
  const u128 p = static_cast<u128>(m) * pow10_u64[d];
  const u128 q = p >> shift;
  // floor(|v| x 10^d) >= 10^16 means the field would show 17 digits or
  // more; those round to 16 significant digits on the slow path.
  if (q >= sig_limit) return false;
  // Ties to even without a branch: adding just under half, plus the
  // quotient's last bit, carries exactly when the remainder is above half or
  // is half and the quotient odd.
  const u128 below_half = (static_cast<u128>(1) << (shift - 1)) - 1;
  n = static_cast<std::uint64_t>((p + below_half + (q & 1)) >> shift);
  return true;
}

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
