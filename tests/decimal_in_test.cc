// tests/decimal_in_test.cc: the exact decimal-to-double conversion, on the
// boundaries of the double format, on midpoints between neighbouring
// doubles, and against the C++ library's reader.
#include "textio/decimal_in.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <version>

namespace nb {
namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Bit patterns checked with an independent correctly rounded reader.
struct exact_case {
  std::uint64_t m;
  std::int64_t q;
  bool ok;
  std::uint64_t want;  // bits of the result when ok
  const char* why;
};

constexpr exact_case exact_cases[] = {
    {0, 0, true, 0, "zero is +0"},
    {0, 100000, true, 0, "zero with any exponent"},
    {1, 0, true, 0x3FF0000000000000, "one"},
    // The smallest subnormal 2^-1074 and the midpoint below it, 2^-1075 =
    // 2.4703282292062327208...e-324.
    {5, -324, true, 0x0000000000000001, "2^-1074 as written shortest"},
    {49406564584124654, -340, true, 0x0000000000000001, "2^-1074 to 17 digits"},
    {3, -324, true, 0x0000000000000001, "above half of 2^-1074"},
    {24703282292062328, -340, true, 0x0000000000000001, "just above 2^-1075"},
    {24703282292062327, -340, false, 0, "just below 2^-1075: rounds to 0"},
    {2, -324, false, 0, "below half of 2^-1074"},
    {1, -323, true, 0x0000000000000002, "two units of 2^-1074"},
    {8589973, -316, true, 0x00009E20A1B48700, "a subnormal"},
    {18446744073709551615u, -344, false, 0, "the largest m, too small"},
    {1, -100000, false, 0, "an exponent far below"},
    // The normal boundary.
    {22250738585072014, -324, true, 0x0010000000000000, "smallest normal"},
    {22250738585072011, -324, true, 0x000FFFFFFFFFFFFF, "largest subnormal"},
    {22250738585072012, -324, true, 0x0010000000000000, "rounds up into the normals"},
    {22250738585072013, -324, true, 0x0010000000000000, "just above the boundary"},
    // The top: DBL_MAX, and the midpoint to 2^1024 at 1.7976931348623158079e308.
    {17976931348623157, 292, true, 0x7FEFFFFFFFFFFFFF, "DBL_MAX to 17 digits"},
    {17976931348623158, 292, true, 0x7FEFFFFFFFFFFFFF, "below the midpoint to 2^1024"},
    {17976931348623159, 292, false, 0, "above it: infinite"},
    {1, 309, false, 0, "1e309"},
    {18446744073709551615u, 289, false, 0, "the largest m, too large"},
    {1, 100000, false, 0, "an exponent far above"},
    {1, 308, true, 0x7FE1CCF385EBC8A0, "1e308"},
    // Exact ties at 2^53, where the unit in the last place is 2: to even.
    {9007199254740993, 0, true, 0x4340000000000000, "2^53 + 1 goes down to even"},
    {9007199254740995, 0, true, 0x4340000000000002, "2^53 + 3 goes up to even"},
    {90071992547409935, -1, true, 0x4340000000000001, "just above a tie"},
    {4503599627370497, -1, true, 0x42F999999999999B, "a tenth that is no tie"},
    // Wide m and powers of ten beyond the exact ones.
    {18446744073709551615u, 0, true, 0x43F0000000000000, "2^64 - 1 rounds up to 2^64"},
    {18446744073709551615u, -20, true, 0x3FC79CA10C924223, "2^64 - 1 scaled down"},
    {1, 23, true, 0x44B52D02C7E14AF6, "1e23, the first inexact power"},
    {1, 22, true, 0x4480F0CF064DD592, "1e22"},
    {1, -22, true, 0x3B5E392010175EE6, "1e-22"},
    {1, -307, true, 0x0031FA182C40C60D, "1e-307"},
    {123456789012345678, -5, true, 0x4271F71FB04CB74F, "18 digits"},
};

TEST(NearestDoubleExact, Boundaries) {
  for (const exact_case& c : exact_cases) {
    SCOPED_TRACE(testing::Message() << c.m << "e" << c.q << ": " << c.why);
    double out = -7.0;
    ASSERT_EQ(nearest_double_exact(c.m, c.q, out), c.ok);
    if (c.ok)
      EXPECT_EQ(bits(out), c.want);
    else
      EXPECT_EQ(out, -7.0);  // untouched on failure
  }
}

// Exact decimal text of a finite double v >= 0: its digits without the
// point, and how many of them stand before it. std::to_chars with 1100
// decimals gives every digit: no double has more than 1074.
struct decimal_text {
  std::string digits;
  std::size_t point = 0;
};

decimal_text exact_text(double v) {
  static char buf[1500];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1100);
  EXPECT_EQ(r.ec, std::errc{});
  const std::string s(buf, r.ptr);
  const std::size_t dot = s.find('.');
  return {s.substr(0, dot) + s.substr(dot + 1), dot};
}

// (a + b) / 2 in decimal, exactly: one more decimal holds the half.
decimal_text midpoint_text(decimal_text a, decimal_text b) {
  while (a.point < b.point) a.digits.insert(0, 1, '0'), ++a.point;
  while (b.point < a.point) b.digits.insert(0, 1, '0'), ++b.point;
  std::string sum(a.digits.size() + 1, '0');
  int carry = 0;
  for (std::size_t i = a.digits.size(); i-- > 0;) {
    const int d = (a.digits[i] - '0') + (b.digits[i] - '0') + carry;
    sum[i + 1] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  sum[0] = static_cast<char>('0' + carry);
  std::string half;
  int rest = 0;
  for (char c : sum + "0") {
    const int d = rest * 10 + (c - '0');
    half += static_cast<char>('0' + d / 2);
    rest = d % 2;
  }
  return {half, a.point + 1};
}

// The midpoint between lo and its successor hi, cut to 17 significant
// digits: the value just below it reads as lo, one more in the 17th digit
// reads as hi; an exact midpoint goes to the even one of the two.
void check_midpoint(double lo) {
  const double hi = std::nextafter(lo, std::numeric_limits<double>::infinity());
  const decimal_text mid = midpoint_text(exact_text(lo), exact_text(hi));
  const std::size_t first = mid.digits.find_first_not_of('0');
  const std::string lead = mid.digits.substr(first, 17);
  const std::uint64_t m = std::stoull(lead);
  const auto q =
      static_cast<std::int64_t>(mid.point) - static_cast<std::int64_t>(first + lead.size());
  const bool exact = mid.digits.find_first_not_of('0', first + lead.size()) == std::string::npos;
  SCOPED_TRACE(testing::Message() << "midpoint above " << lo << " near " << m << "e" << q
                                  << (exact ? " (exact)" : ""));
  auto expect = [](std::uint64_t mm, std::int64_t qq, double want) {
    double out = 0;
    const bool ok = nearest_double_exact(mm, qq, out);
    if (want == 0) {
      EXPECT_FALSE(ok) << mm << "e" << qq;  // rounds to 0
      return;
    }
    ASSERT_TRUE(ok) << mm << "e" << qq;
    EXPECT_EQ(bits(out), bits(want)) << mm << "e" << qq;
  };
  const double even = (bits(lo) & 1) == 0 ? lo : hi;
  if (exact) {
    expect(m, q, even);
    expect(m - 1, q, lo);
  } else {
    expect(m, q, lo);
  }
  expect(m + 1, q, hi);
}

TEST(NearestDoubleExact, MidpointsBetweenNeighbours) {
  constexpr double dmax = std::numeric_limits<double>::max();
  const double fixed[] = {
      0.0,  // the midpoint is 2^-1075: below it reads as 0
      std::numeric_limits<double>::denorm_min(),
      std::bit_cast<double>(std::uint64_t{0x000FFFFFFFFFFFFF}),  // below the normals
      std::numeric_limits<double>::min(),
      1.0,
      0x1p52,  // the unit in the last place becomes 1 above it
      0x1p53,  // and 2 above this one
      std::nextafter(1.0, 0.0),
      std::nextafter(dmax, 0.0),  // its successor is DBL_MAX
      1e23,
      0.1,
  };
  for (double d : fixed) check_midpoint(d);
  std::mt19937_64 rng(20261214);
  for (int i = 0; i < 3000; ++i) {
    // Every binade equally often, subnormals among them.
    const double d = std::bit_cast<double>(rng() % bits(dmax));
    check_midpoint(d);
    check_midpoint(std::ldexp(1.0, static_cast<int>(rng() % 2098) - 1074));  // a binade's start
    if (HasFatalFailure()) return;
  }
}

// The reference: the C++ library's reader where it has one; the C library's
// strtod (correctly rounded in glibc) where the C++ library does not read
// doubles. Empty when the result is out of range.
std::optional<double> library_reading(std::uint64_t m, std::int64_t q) {
  const std::string text = std::to_string(m) + "e" + std::to_string(q);
#if defined(__cpp_lib_to_chars)
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{}) return std::nullopt;
  EXPECT_EQ(r.ptr, text.data() + text.size());
  return v;
#else
  const double v = std::strtod(text.c_str(), nullptr);
  if (m != 0 && (v == 0 || std::isinf(v))) return std::nullopt;
  return v;
#endif
}

TEST(NearestDoubleExact, AgreesWithTheLibraryReader) {
  std::mt19937_64 rng(1074);
  for (int i = 0; i < 40000; ++i) {
    // 1 to 20 digits, exponents over the whole range and a little beyond.
    const int digits = 1 + static_cast<int>(rng() % 20);
    std::uint64_t limit = 1;
    for (int k = 0; k < digits && k < 19; ++k) limit *= 10;
    const std::uint64_t m = digits < 20 ? rng() % limit : rng();
    const std::int64_t q = static_cast<std::int64_t>(rng() % 680) - 360;
    double out = 0;
    const bool ok = nearest_double_exact(m, q, out);
    const std::optional<double> want = library_reading(m, q);
    SCOPED_TRACE(testing::Message() << m << "e" << q);
    ASSERT_EQ(ok, want.has_value());
    if (ok) {
      ASSERT_EQ(bits(out), bits(*want));
    }
  }
}

}  // namespace
}  // namespace nb
