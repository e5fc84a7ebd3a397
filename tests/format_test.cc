// tests/format_test.cc: Iw and Fw.d to the last digit; formatted records.
#include "textio/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "textio/decimal.h"
#include "textio/short_field.h"

namespace nb {
namespace {

const double inf = std::numeric_limits<double>::infinity();
// A NaN as a log's "NaN" reads: every fraction bit set, sign bit clear.
// Not quiet_NaN(): that one has the bits of the NaN an invalid operation
// makes, which shows the sign x86-64 gives it.
const double qnan = std::bit_cast<double>(std::uint64_t{0x7fffffffffffffff});

std::string fixed_text(double v, int w, int d) {
  std::string s(static_cast<std::size_t>(w), '?');
  render_fixed(v, w, d, s.data());
  return s;
}

std::string int_text(int v, int w) {
  std::string s(static_cast<std::size_t>(w), '?');
  render_int(v, w, s.data());
  return s;
}

struct fixed_case {
  const char* why;
  double v;
  int w, d;
  const char* want;
};

// Not constexpr: some rows are neighbours of a value (std::nextafter).
const fixed_case fixed_cases[] = {
    // The reference table of fields.
    {"plain", 2.0, 6, 1, "   2.0"},
    {"tie to the even 2", 2.25, 6, 1, "   2.2"},
    {"tie to the even 8", 2.75, 6, 1, "   2.8"},
    {"stored above 2.35", 2.35, 6, 1, "   2.4"},
    {"negative rounds to zero: no sign", -0.04, 6, 1, "   0.0"},
    {"negative rounds away from zero", -0.06, 6, 1, "  -0.1"},
    {"carry fills the field", 999.96, 6, 1, "1000.0"},
    {"one too wide", 10000.0, 6, 1, "******"},
    {"tie at 3 decimals, even 2", 0.0625, 6, 3, " 0.062"},
    {"tie at 3 decimals, up to 8", 0.1875, 6, 3, " 0.188"},
    {"exactly fills", 12.3456, 6, 3, "12.346"},
    {"average too wide", 900.0, 6, 3, "******"},
    {"zero", 0.0, 6, 3, " 0.000"},
    {"NaN, sign bit set", -qnan, 6, 3, "-NaN  "},
    {"NaN, sign bit clear", qnan, 6, 3, "NaN   "},
    {"minus infinity", -inf, 8, 3, "-Inf    "},
    {"negative below half a unit", -0.0004, 8, 3, "   0.000"},
    {"negative above half a unit", -0.0006, 8, 3, "  -0.001"},
    {"tiny", 1e-12, 8, 3, "   0.000"},
    {"negative zero", -0.0, 8, 3, "   0.000"},
    {"rounds up, fills", 1234.5678, 8, 3, "1234.568"},
    {"the sign makes it too wide", -1234.5678, 8, 3, "********"},
    {"pads decimals", 13.5, 9, 4, "  13.5000"},
    {"time, full width", 13.5, 10, 7, "13.5000000"},
    {"time below 10", 9.25, 10, 7, " 9.2500000"},
    {"time too wide", 100.0, 10, 7, "**********"},
    {"rounds up past the width", 99.99999996, 10, 7, "**********"},
    {"carry reaches the sign", -179.99999999, 12, 7, "-180.0000000"},
    {"eleven significant digits", 1234.56789012345, 13, 7, " 1234.5678901"},
    {"tie at 7 decimals, up to 8", 374.12109375, 13, 7, "  374.1210938"},
    // Stored values decide, not their decimal spelling.
    {"stored below 2.675", 2.675, 6, 2, "  2.67"},
    {"0.125 stored exactly: tie to even", 0.125, 6, 2, "  0.12"},
    {"stored below 1.005", 1.005, 6, 2, "  1.00"},
    {"stored above 1234.5675", 1234.5675, 9, 3, " 1234.568"},
    {"stored above -0.0005", -0.0005, 8, 3, "  -0.001"},
    {"stored above 10.00000005", 10.00000005, 10, 7, "10.0000001"},
    {"stored below 5e-8: rounds to zero", 5e-8, 10, 7, " 0.0000000"},
    {"stored below 1.5e-7", 1.5e-7, 10, 7, " 0.0000001"},
    // Exact ties (odd / 2^(d+1)) at every d from 1 to 7, both ways.
    {"tie d=1, down", 0.25, 6, 1, "   0.2"},
    {"tie d=1, up", 0.75, 6, 1, "   0.8"},
    {"tie d=2, up", 0.375, 6, 2, "  0.38"},
    {"tie d=3, down", 1.0625, 8, 3, "   1.062"},
    {"tie d=4, down", 0.03125, 9, 4, "   0.0312"},
    {"tie d=4, up", 0.09375, 9, 4, "   0.0938"},
    {"tie d=5, down", 0.015625, 9, 5, "  0.01562"},
    {"tie d=5, up", 0.046875, 9, 5, "  0.04688"},
    {"tie d=6, down", 0.0078125, 10, 6, "  0.007812"},
    {"tie d=6, up", 0.0234375, 10, 6, "  0.023438"},
    {"tie d=7, down", 10.00390625, 10, 7, "10.0039062"},
    {"tie d=7, up", 10.01171875, 10, 7, "10.0117188"},
    {"negative tie d=7, up", -0.01171875, 12, 7, "  -0.0117188"},
    // Next to a tie the tie rule must not apply.
    {"just below a tie", std::nextafter(0.125, 0.0), 6, 2, "  0.12"},
    {"just above a tie", std::nextafter(0.125, 1.0), 6, 2, "  0.13"},
    {"just above an even tie d=7", std::nextafter(10.00390625, 11.0), 10, 7, "10.0039063"},
    {"just below an odd tie d=7", std::nextafter(10.01171875, 0.0), 10, 7, "10.0117187"},
    // Carries that add a digit, and their neighbours that do not.
    {"stored below ...95: no carry", 9.99999995, 10, 7, " 9.9999999"},
    {"carry adds a digit", 9.99999996, 10, 7, "10.0000000"},
    {"negative carry too wide", -9.99999996, 10, 7, "**********"},
    {"stored above ...95: carry too wide", 99.99999995, 10, 7, "**********"},
    {"largest F10.7 that fits", 99.99999994999, 10, 7, "99.9999999"},
    {"largest F12.7", 9999.9999999499, 12, 7, "9999.9999999"},
    {"largest F13.7", 99999.99999995, 13, 7, "99999.9999999"},
    {"F13.7 one too wide", 100000.0, 13, 7, "*************"},
    {"most negative F12.7", -999.9999999, 12, 7, "-999.9999999"},
    {"most negative F8.3", -999.999, 8, 3, "-999.999"},
    {"heading", -179.9996, 9, 3, " -180.000"},
    {"largest F10.3", 999999.999, 10, 3, "999999.999"},
    // The leading zero goes only when that makes it fit.
    {"leading zero dropped", 0.5, 4, 3, ".500"},
    {"leading zero dropped after the sign", -0.5, 5, 3, "-.500"},
    {"leading zero kept when it fits", -0.5, 6, 3, "-0.500"},
    {"no leading zero to drop", 1.5, 4, 3, "****"},
    {"two too long", 0.5, 3, 3, "***"},
    {"rounds to zero, negative, drop", -0.0001, 4, 3, ".000"},
    // Sixteen significant digits at most: the 17th decides, later ones show 0.
    {"0.1 at 17 decimals", 0.1, 20, 17, " 0.10000000000000000"},
    {"2/3: 17th digit cut", 2.0 / 3.0, 20, 17, " 0.66666666666666660"},
    {"0.7: 17th digit raises", 0.7, 20, 17, " 0.70000000000000000"},
    {"twelve integer digits", 123456789012.345678, 25, 7, "     123456789012.3457000"},
    {"16-digit tie to even, down", 1000000000000000.5, 20, 1, "  1000000000000000.0"},
    {"16-digit tie to even, up", 1000000000000001.5, 20, 1, "  1000000000000002.0"},
    {"below the cap keeps the half", 100000000000000.5, 20, 1, "   100000000000000.5"},
    {"2^60", 1152921504606846976.0, 25, 1, "    1152921504606847000.0"},
    {"1e23 stored below", 1e23, 30, 2, "    99999999999999990000000.00"},
    {"1e22 exact", 1e22, 30, 2, "    10000000000000000000000.00"},
    {"many decimals, below the cap", 1e-20, 40, 30, "        0.000000000000000000010000000000"},
    {"many decimals, capped", 1.0 / 3.0, 40, 30, "        0.333333333333333300000000000000"},
    // Subnormals and huge values.
    {"smallest subnormal", 5e-324, 10, 7, " 0.0000000"},
    {"negative subnormal: no sign", -5e-324, 10, 7, " 0.0000000"},
    {"smallest normal", std::numeric_limits<double>::min(), 8, 3, "   0.000"},
    {"subnormal at 17 decimals", 5e-324, 20, 17, " 0.00000000000000000"},
    {"huge", 1e300, 10, 7, "**********"},
    {"largest double", -std::numeric_limits<double>::max(), 13, 7, "*************"},
    {"2^52 in a narrow field", 4503599627370496.0, 12, 3, "************"},
    // Specials in short fields and Fw.0.
    {"infinity", inf, 3, 1, "Inf"},
    {"minus infinity too wide", -inf, 3, 1, "***"},
    {"Fw.0", 2.5, 4, 0, "  2."},
    {"Fw.0 tie up", 3.5, 4, 0, "  4."},
    {"Fw.0 below one", 0.3, 3, 0, " 0."},
};

TEST(RenderFixed, Fields) {
  for (const auto& c : fixed_cases) {
    SCOPED_TRACE(testing::Message() << c.why << ": " << c.v << " F" << c.w << '.' << c.d);
    EXPECT_EQ(fixed_text(c.v, c.w, c.d), c.want);
  }
}

// NaNs made at run time as the program makes them, alone and meeting a
// log's NaN of either sign, shown as x86-64 shows them on every machine:
// an invalid operation's NaN with a minus, and a binary operation passing
// on its first operand's NaN when both are NaN.
struct made_nan_case {
  const char* how;
  double (*make)(double zero, double inf, double log_nan);
  const char* want;  // as F6.3
};

const made_nan_case made_nan_cases[] = {
    {"0/0", [](double z, double, double) { return z / z; }, "-NaN  "},
    // The quotient is stored first: a compiler may otherwise divide the
    // negated zero instead (clang does), which makes a NaN of its own.
    {"0/0 negated",
     [](double z, double, double) {
       const volatile double q = z / z;
       return -q;
     },
     "NaN   "},
    {"0/0 negated twice",
     [](double z, double, double) {
       const volatile double q = z / z;
       return -(-q);
     },
     "-NaN  "},
    {"infinity minus infinity", [](double, double i, double) { return i - i; }, "-NaN  "},
    {"zero times infinity", [](double z, double i, double) { return z * i; }, "-NaN  "},
    {"infinity over infinity", [](double, double i, double) { return i / i; }, "-NaN  "},
    {"0/0 carried on by a sum", [](double z, double, double) { return z / z + 2.5; }, "-NaN  "},
    {"0/0 in a product", [](double z, double, double) { return 3 * (z / z); }, "-NaN  "},
    {"0/0 in the mean gap of no record", [](double z, double, double) { return (z + z) / z; },
     "-NaN  "},
    {"a log's NaN", [](double, double, double n) { return n; }, "NaN   "},
    {"a log's -NaN", [](double, double, double n) { return -n; }, "-NaN  "},
    {"a log's NaN plus 0/0", [](double z, double, double n) { return n + z / z; }, "-NaN  "},
    {"0/0 plus a log's NaN", [](double z, double, double n) { return z / z + n; }, "-NaN  "},
    {"0/0 minus a log's -NaN", [](double z, double, double n) { return z / z - -n; }, "-NaN  "},
    {"a log's -NaN times 0/0", [](double z, double, double n) { return -n * (z / z); }, "-NaN  "},
    {"a log's NaN over 0/0", [](double z, double, double n) { return n / (z / z); }, "NaN   "},
};

TEST(RenderFixed, NaNsShowTheSignOfX8664) {
  volatile double zero = 0.0, inf_v = inf, log_nan = qnan;  // at run time, as the program
  for (const auto& c : made_nan_cases) {
    SCOPED_TRACE(c.how);
    const double v = c.make(zero, inf_v, log_nan);
    ASSERT_NE(v, v);
    EXPECT_EQ(fixed_text(v, 6, 3), c.want);
  }
}

TEST(RenderFixed, WritesExactlyWCharacters) {
  // Guard bytes on both sides of the field stay untouched.
  const double values[] = {0.0, -0.5, 12345.678, inf, -qnan, 1e300, 5e-324};
  for (double v : values) {
    for (int w = 1; w <= 14; ++w) {
      SCOPED_TRACE(testing::Message() << v << " F" << w << ".3");
      std::string buf(static_cast<std::size_t>(w) + 2, '#');
      render_fixed(v, w, 3, buf.data() + 1);
      EXPECT_EQ(buf.front(), '#');
      EXPECT_EQ(buf.back(), '#');
      EXPECT_EQ(buf.find('#', 1), buf.size() - 1);
    }
  }
}

struct int_case {
  int v, w;
  const char* want;
};

constexpr int_case int_cases[] = {
    {0, 7, "      0"},
    {250000, 7, " 250000"},
    {-5, 7, "     -5"},
    {12345678, 7, "*******"},
    {-123456, 7, "-123456"},
    {-1234567, 7, "*******"},
    {1234567, 7, "1234567"},
    {std::numeric_limits<int>::min(), 11, "-2147483648"},
    {std::numeric_limits<int>::max(), 10, "2147483647"},
    {std::numeric_limits<int>::min(), 10, "**********"},
};

TEST(RenderInt, Fields) {
  for (const auto& c : int_cases) {
    SCOPED_TRACE(testing::Message() << c.v << " I" << c.w);
    EXPECT_EQ(int_text(c.v, c.w), c.want);
  }
}

// ---- Randomized cross-check against an exact decimal reference ----------

/// The exact decimal expansion of |v| (a finite double), from to_chars with
/// enough decimals that nothing is rounded: digits without the point, and
/// how many of them stand before it.
struct exact_decimal {
  std::string digits;
  int point;
};

exact_decimal exact_expansion(double v) {
  int exp2 = 0;
  std::frexp(v, &exp2);
  // m x 2^(exp2 - 53) has at most 53 - exp2 (or 1074) decimals.
  const int decimals = std::max(1, std::min(1100, 60 - exp2));
  std::string buf(static_cast<std::size_t>(decimals) + 400, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v),
                         std::chars_format::fixed, decimals);
  EXPECT_EQ(r.ec, std::errc{});
  exact_decimal e;
  const std::string text(buf.data(), r.ptr);
  const auto dot = text.find('.');
  e.digits = text.substr(0, dot) + text.substr(dot + 1);
  e.point = static_cast<int>(dot);
  return e;
}

/// Reference field: the exact expansion rounded by decimal string arithmetic
/// at max(d-th decimal, 16th significant digit), then the field rules.
std::string reference_field(double v, int w, int d) {
  exact_decimal e = exact_expansion(v);
  // A leading 0 gives a carry out of the first digit somewhere to go.
  e.digits.insert(e.digits.begin(), '0');
  ++e.point;
  const auto first = e.digits.find_first_not_of('0');
  std::size_t last = static_cast<std::size_t>(e.point + d - 1);       // the d-th decimal
  if (first != std::string::npos) last = std::min(last, first + 15);  // 16 digits at most
  std::string kept = e.digits.substr(0, last + 1);
  kept.resize(last + 1, '0');
  const std::string rest = last + 1 < e.digits.size() ? e.digits.substr(last + 1) : "";
  bool up = false;
  if (!rest.empty() && rest[0] > '5') up = true;
  if (!rest.empty() && rest[0] == '5') {
    const bool beyond = rest.find_first_not_of('0', 1) != std::string::npos;
    up = beyond || (kept.back() - '0') % 2 == 1;
  }
  for (std::size_t k = kept.size(); up && k-- > 0;) {
    up = kept[k] == '9';
    kept[k] = up ? '0' : static_cast<char>(kept[k] + 1);
  }
  kept.resize(static_cast<std::size_t>(e.point + d), '0');
  std::string int_part = kept.substr(0, static_cast<std::size_t>(e.point));
  const std::string frac = kept.substr(static_cast<std::size_t>(e.point));
  const auto lead = int_part.find_first_not_of('0');
  int_part = lead == std::string::npos ? "" : int_part.substr(lead);
  const bool zero = int_part.empty() && frac.find_first_not_of('0') == std::string::npos;
  const std::string sign = std::signbit(v) && !zero ? "-" : "";
  std::string text = sign + (int_part.empty() ? "0" : int_part) + "." + frac;
  if (static_cast<int>(text.size()) == w + 1 && int_part.empty()) text = sign + "." + frac;
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

/// How many values the cross-check draws: modest in the suite;
/// NAVBLEND_CROSS_CHECK_VALUES raises it for a long run.
long cross_check_count() {
  const char* s = std::getenv("NAVBLEND_CROSS_CHECK_VALUES");
  return s != nullptr ? std::atol(s) : 200000;
}

struct field_shape {
  int w, d;
};

// The program's fields first, then random shapes up to w = 40, d = 20.
constexpr field_shape program_fields[] = {{6, 1},  {7, 0},  {9, 4},  {6, 3}, {8, 4}, {10, 7},
                                          {12, 7}, {13, 7}, {10, 3}, {8, 3}, {9, 3}};

TEST(RenderFixed, RandomCrossCheckAgainstExactReference) {
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<int> pick_kind(0, 5);
  std::uniform_int_distribution<int> pick_shape(0, 2 * std::size(program_fields) - 1);
  std::uniform_real_distribution<double> unit_interval(1.0, 10.0);
  const long count = cross_check_count();
  long checked = 0, short_shapes = 0, fast = 0, wrong = 0;
  for (long i = 0; i < count; ++i) {
    field_shape f{};
    const auto s = static_cast<std::size_t>(pick_shape(rng));
    if (s < std::size(program_fields)) {
      f = program_fields[s];
    } else {
      f.w = static_cast<int>(rng() % 40) + 1;
      f.d = static_cast<int>(rng() % 21);
    }
    // Magnitudes around the field: from far below its last decimal to beyond
    // its width.
    const int k = static_cast<int>(rng() % static_cast<unsigned>(f.w + 6)) - f.d - 4;
    double v = 0;
    const int kind = pick_kind(rng);
    switch (kind) {
      case 0:  // any value of the field's magnitudes
        v = unit_interval(rng) * std::pow(10.0, k);
        break;
      case 1:    // an exact tie at d decimals: odd / 2^(d+1), below 2^53
      case 2: {  // or one of its two neighbours
        const std::uint64_t odd = (rng() >> (11 + rng() % 40)) | 1;
        v = std::ldexp(static_cast<double>(odd), -(f.d + 1));
        if (kind == 2) v = std::nextafter(v, rng() % 2 ? 0.0 : inf);
        break;
      }
      case 3: {  // decimal spellings of ties: stored just off the tie
        const double n = std::floor(unit_interval(rng) * std::pow(10.0, rng() % 16));
        v = (n + 0.5) / std::pow(10.0, f.d);
        break;
      }
      case 4: {  // any bit pattern: subnormals, huge values, specials
        v = std::bit_cast<double>(static_cast<std::uint64_t>(rng()));
        break;
      }
      default:  // integers and values just around them (carries)
        v = std::nextafter(std::floor(unit_interval(rng) * std::pow(10.0, rng() % 17)),
                           rng() % 2 ? 0.0 : inf);
        break;
    }
    if (rng() % 2) v = -v;
    if (!std::isfinite(v)) continue;
    const std::string got = fixed_text(v, f.w, f.d);
    const std::string want = reference_field(v, f.w, f.d);
    ++checked;
    if (is_short_field(f.w, f.d)) {
      ++short_shapes;
      char field[16 + field_slack];
      fast += render_short(v, f.w, f.d, field);
    }
    if (got != want) {
      ADD_FAILURE() << "value " << std::hexfloat << v << std::defaultfloat << " (" << v << ") F"
                    << f.w << '.' << f.d << ": got \"" << got << "\", want \"" << want << '"';
      if (++wrong == 20) break;  // enough to see the pattern
    }
  }
  std::cout << "[ cross-check ] " << checked << " finite values, " << short_shapes
            << " in short fields, " << fast << " of them through the fast path\n";
  // Most draws in a short field are field-sized values that the fast path
  // must take.
  EXPECT_GT(fast, short_shapes / 2);
}

/// The reference's own rounding agrees with to_chars at d decimals wherever
/// the 16-digit cap does not apply, so the reference is not wrong in the
/// same way as the code under test.
TEST(RenderFixed, ReferenceAgreesWithToCharsBelowTheCap) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const int d = static_cast<int>(rng() % 10) + 1;  // to_chars writes no point at 0
    const double v = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 60));
    if (v * std::pow(10.0, d) >= 1e15) continue;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
    const std::string lib(buf, r.ptr);
    const std::string ref = reference_field(v, 40, d);
    ASSERT_EQ(ref.substr(ref.find_first_not_of(' ')), lib) << v << " at " << d;
  }
}

/// The fast path takes every field of the program's magnitudes, so the hot
/// path never falls back to the general one.
TEST(RenderShort, TakesTheProgramsFields) {
  struct row {
    double v;
    int w, d;
    const char* want;
  };
  const row rows[] = {
      {.v = 23.9999999, .w = 10, .d = 7, .want = "23.9999999"},
      {.v = -179.9996, .w = 9, .d = 3, .want = " -180.000"},
      {.v = 0.0, .w = 12, .d = 7, .want = "   0.0000000"},
      {.v = 5e-324, .w = 12, .d = 7, .want = "   0.0000000"},
      {.v = 374.12109375, .w = 13, .d = 7, .want = "  374.1210938"},
      {.v = 99999.99999995, .w = 14, .d = 7, .want = " 99999.9999999"},  // stored below the tie
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.v << " F" << r.w << '.' << r.d);
    char field[16 + field_slack];
    ASSERT_TRUE(render_short(r.v, r.w, r.d, field));
    EXPECT_EQ(std::string(field, static_cast<std::size_t>(r.w)), r.want);
  }
  char field[16 + field_slack] = {};
  EXPECT_FALSE(render_short(inf, 9, 3, field));
  EXPECT_FALSE(render_short(1e16, 16, 1, field));  // beyond the split's integer part
  EXPECT_FALSE(render_short(0.5, 20, 9, field));   // not a short field
  EXPECT_EQ(field[0], '\0');                       // left untouched
}

// ---- Records of one formatted write --------------------------------------

std::vector<std::string> records_of(std::span<const edit> format, std::vector<out_item> items) {
  std::vector<std::string> records;
  build_formatted(
      format, items,
      [](void* c, std::string_view r) {
        static_cast<std::vector<std::string>*>(c)->emplace_back(r);
      },
      &records);
  return records;
}

struct walk_case {
  const char* why;
  std::vector<edit> format;
  std::vector<out_item> items;
  std::vector<std::string> want;
};

TEST(BuildFormatted, Records) {
  const walk_case cases[] = {
      {"echo of the time constant",
       {lit(" draping time constant OXTS to EGI (sec): "), fw(6, 1)},
       {2.0},
       {" draping time constant OXTS to EGI (sec):    2.0"}},
      {"statistics: one slash, two records, averages too wide",
       {lit(" read"), iw(7), lit(" oxts data, time interval:"), fw(9, 4, 2), slash(),
        lit(" average time spacing:"), fw(6, 3), lit(" sec, max gap:"), fw(6, 3), lit(" sec at"),
        fw(9, 4)},
       {4, 10.0, 11.0, 900.0, 1800.0, 10.5},
       {" read      4 oxts data, time interval:  10.0000  11.0000",
        " average time spacing:****** sec, max gap:****** sec at  10.5000"}},
      {"difference record: 71 characters",
       {lit(" "), fw(10, 7), fw(12, 7), fw(13, 7), fw(10, 3), fw(8, 3, 2), fw(9, 3)},
       {10.5, 0.0000123, -0.0000456, 1.234, -0.5, 0.25, -179.9996},
       {" 10.5000000   0.0000123   -0.0000456     1.234  -0.500   0.250 "
        "-180.000"}},
      {"leading slash: an empty record first; literal after the last item",
       {slash(), lit(" Draped oxts recs output:"), iw(7), lit(" on navblend.coo")},
       {3},
       {"", " Draped oxts recs output:      3 on navblend.coo"}},
      {"items done: the walk stops at the next field",
       {lit(" a"), iw(3), lit(" b"), slash(), lit(" c"), iw(3), lit(" d")},
       {7},
       {" a  7 b", " c"}},
      {"literals only", {lit(" x"), slash(), lit(" y")}, {}, {" x", " y"}},
      {"no items, field first", {iw(3), lit("never")}, {}, {""}},
      {"trailing slash", {iw(2), slash()}, {5}, {" 5", ""}},
      {"repeat cut short by the items", {fw(5, 1, 3), lit("!")}, {1.0, 2.0}, {"  1.0  2.0!"}},
      {"items left over are not written", {iw(3)}, {1, 2}, {"  1"}},
      {"a real in an integer field", {iw(4)}, {2.5}, {"****"}},
      {"an integer in a real field", {fw(5, 1)}, {3}, {"*****"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(records_of(c.format, c.items), c.want);
  }
}

TEST(BuildFormatted, RecordPastTheLimitContinuesInTheNext) {
  const std::string long_text(max_record - 4, 'x');
  const edit format[] = {lit(long_text), iw(10), lit("yz")};
  const auto records = records_of(format, {12345});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].size(), max_record);
  EXPECT_EQ(records[0] + records[1], long_text + "     12345yz");
}

}  // namespace
}  // namespace nb
