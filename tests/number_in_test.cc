// tests/number_in_test.cc: value tokens to reals, logicals and repeat counts,
// and a randomized cross-check of the real conversion.
#include "textio/number_in.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "textio/free_in.h"
#include "textio/plain_in.h"
#include "textio/records.h"

namespace nb {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double dmax = std::numeric_limits<double>::max();
constexpr double tiny = std::numeric_limits<double>::denorm_min();  // 2^-1074
const double nan_all = std::bit_cast<double>(std::uint64_t{0x7FFFFFFFFFFFFFFF});
const double neg_nan_all = std::bit_cast<double>(std::uint64_t{0xFFFFFFFFFFFFFFFF});

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

struct real_case {
  const char* token;
  double want;  // compared bit for bit when err is 0
  int err = 0;
  std::size_t pos = 0;  // for 173
};

const real_case real_cases[] = {
    // Exponent letters and the sign form.
    {"1.5D2", 150},
    {"1.5d2", 150},
    {"1.5Q2", 150},
    {"1.5q2", 150},
    {"1.5E+2", 150},
    {"1.5e2", 150},
    {"1.5+2", 150},
    {"1.5-3", 1.5e-3},
    {"12+2", 1200},
    {"5.-3", 5e-3},
    {"0.0-5", 0.0},
    {"1.5E", 1.5},  // a letter without digits is exponent 0
    {"1.5E-", 1.5},
    {"1.5+", 1.5},    // so is a sign without digits
    {"1E0005", 1e5},  // leading zeros of the exponent are skipped
    {"1E-0000000000000000000000003", 1e-3},
    // The lead-in: every "-" makes it negative, zeros are skipped.
    {"-+5", -5},
    {"+-5", -5},
    {"--5", -5},
    {"0-5", -5},
    {"007", 7},
    {"-.5", -0.5},
    {"00.25", 0.25},
    // No nonzero digit: +0.0 whatever the signs.
    {"+", 0.0},
    {"-", 0.0},
    {"0", 0.0},
    {"-0.000", 0.0},
    {"E5", 0.0},
    {"-E-5", 0.0},
    {".", 0.0},
    {"-.E5", 0.0},
    // Digits after the 17th are dropped, not rounded; before the point they
    // still count for the magnitude.
    {"12345678901234567891", 12345678901234567000.0},
    {"1.000000000000000111999", 1.0},  // rounding at 17 digits would give 1+2^-52
    {"1.0000000000000001111", 1.0},
    {"123456789012345678901234", 1.2345678901234567e23},
    {"0.000000000000000000000000000001", 1e-30},
    {"-0.00012345678901234567891", -1.2345678901234567e-4},
    {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: a tie, goes to even
    {"9007199254740995", 9007199254740996.0},
    {"1e22", 1e22},
    {"1e23", 1e23},
    {"123456789012345e-30", 123456789012345e-30},
    // The ends of the double range.
    {"1.7976931348623157E308", dmax},  // its first 17 digits: still below it
    {"-1.7976931348623157E308", -dmax},
    {"1.79769313486231579E308", dmax},  // the 18th digit is dropped, not rounded
    {"4.9406564584124655E-324", tiny},  // just above the smallest: rounds to it
    {"0.49406564584124655E-323", tiny},
    {"1E-323", 2 * tiny},
    {"2.2250738585072011E-308", 0x0.fffffffffffffp-1022},
    {"2.2250738585072014E-308", 0x1p-1022},
    // Infinity and NaN after a lead-in.
    {"INF", inf},
    {"inf", inf},
    {"-Inf", -inf},
    {"0iNf", inf},
    {"NAN", nan_all},
    {"nan", nan_all},
    {"-NaN", neg_nan_all},
    {"+-nan", neg_nan_all},
    // Characters out of place: the first from the left is reported.
    {"1.2.3", 0, 173, 3},
    {"12x4", 0, 173, 2},
    {"1E5.0", 0, 173, 3},
    {"1E+-5", 0, 173, 3},
    {"1EE", 0, 173, 2},
    {".-5", 0, 173, 1},  // the sign form needs a mantissa digit
    {"1.5+E3", 0, 173, 4},
    {"1 5", 0, 173, 1},
    {"5*", 0, 173, 1},
    {"1,", 0, 173, 1},
    {"1/", 0, 173, 1},
    {"1I", 0, 173, 1},
    // A token that starts like INF or NAN but is not: its first letter.
    {"INFINITY", 0, 173, 0},
    {"-INX", 0, 173, 1},
    {"IN", 0, 173, 0},
    {"NaNs", 0, 173, 0},
    // Out of range.
    {"1E309", 0, 176},  // E = 310
    {"9.9E308", 0, 176},
    {"1.7976931348623159E308", 0, 176},
    {"1E-400", 0, 176},
    {"1E5000", 0, 176},
    {"1E4969", 0, 176},
    {"0E4969", 0, 176},                   // the exponent's own limit holds for zero too
    {"2.4703282292062327E-324", 0, 176},  // nearest double is 0
    // A nonzero value outside the range is out of range even where the
    // nearest double is finite and nonzero.
    {"1.7976931348623158E308", 0, 176},   // above the largest, but nearest to it
    {"4.9E-324", 0, 176},                 // below 2^-1074, though nearest to it
    {"4.9406564584124654E-324", 0, 176},  // the first 17 digits of 2^-1074: below it
    // 2^-1074 written out in full: the cut to 17 digits leaves it just below.
    {"4."
     "940656458412465441765687928682213723650598026143247644255856825006755072702087518652998363616"
     "359923797965646954457177309266567103559397963987747960107818781263007131903114045278458171678"
     "489821036887186360569987307230500063874091535649843873124733972731696151400317153853980741262"
     "385655911710266585566867681870395603106249319452715914924553293054565444011274801297099995419"
     "319894090804165633245247571478690147267801593552386115501348035264934720193790268107107491703"
     "332226844753335720832431936092382893458368060106011506169809753078342277318329247904982524730"
     "776375927247874656084778203734469699533647017972677717585125660551199131504891101451037862738"
     "167250955837389733598993664809941164205702637090279242767544565229087538682506419718265533447"
     "265625E-324",
     0, 176},
    {"2.4703282292062328E-324", 0, 176},  // just above half the smallest, nearest to it
    {"3E-324", 0, 176},
    {"2E-324", 0, 176},
    {"1E-324", 0, 176},
};

TEST(ConvertReal, Table) {
  for (const auto& c : real_cases) {
    SCOPED_TRACE(c.token);
    double v = -1234.5;
    const convert_result r = convert_real(c.token, v);
    EXPECT_EQ(static_cast<int>(r.err), c.err);
    if (c.err == 0) {
      EXPECT_EQ(bits(v), bits(c.want)) << v << " want " << c.want;
    } else {
      EXPECT_EQ(bits(v), bits(-1234.5)) << "an error stores nothing";
    }
    if (c.err == 173) {
      EXPECT_EQ(r.pos, c.pos);
    }
  }
}

// Sizes of the exponent number at its limit: 4968 passes that check (the
// value is then judged by E), 4969 does not.
TEST(ConvertReal, ExponentNumberLimit) {
  double v = 0;
  EXPECT_EQ(convert_real("1E-4968", v).err, error::real_range);  // E far below -323
  EXPECT_EQ(convert_real("0E4968", v).err, error::none);
  EXPECT_EQ(bits(v), bits(0.0));
  // E counts from the first significant digit, so a long zero fraction can
  // bring a large exponent back into range.
  const std::string t = "0." + std::string(300, '0') + "1E300";
  EXPECT_EQ(convert_real(t, v).err, error::none);
  EXPECT_EQ(v, 0.1);
}

struct logical_case {
  const char* token;
  std::int32_t want;
  int err = 0;
};

const logical_case logical_cases[] = {
    {".TRUE.", 1}, {"T", 1},       {"true", 1},     {"Tx", 1},      {".f.", 0},
    {"F", 0},      {"..false", 0}, {"1", 0, 1202},  {"0", 0, 1202}, {"...", 0, 1202},
    {"", 0, 1202}, {"x", 0, 1202}, {"+T", 0, 1202},
};

TEST(ConvertLogical, Table) {
  for (const auto& c : logical_cases) {
    SCOPED_TRACE(c.token);
    std::int32_t v = 7;
    EXPECT_EQ(static_cast<int>(convert_logical(c.token, v).err), c.err);
    EXPECT_EQ(v, c.err == 0 ? c.want : 7);
  }
}

struct count_case {
  const char* text;
  std::int32_t want;
  int err = 0;
  std::size_t pos = 0;
};

const count_case count_cases[] = {
    {"3", 3},
    {"+007", 7},
    {"2147483647", 2147483647},
    {"0000000000002147483647", 2147483647},
    {"2147483648", 0, 171},
    {"99999999999999999999999", 0, 171},
    {"-2147483648", 0, 185},  // a 32-bit integer, but below 1
    {"-2147483649", 0, 171},
    {"0", 0, 185},
    {"-3", 0, 185},
    {"+", 0, 185},
    {"1.5", 0, 173, 1},
    {"1E2", 0, 173, 1},
    {"x9999999999999", 0, 173, 0},
    {"12-3", 0, 173, 2},
};

TEST(ConvertCount, Table) {
  for (const auto& c : count_cases) {
    SCOPED_TRACE(c.text);
    std::int32_t v = -7;
    const convert_result r = convert_count(c.text, v);
    EXPECT_EQ(static_cast<int>(r.err), c.err);
    EXPECT_EQ(v, c.err == 0 ? c.want : -7);
    if (c.err == 173) {
      EXPECT_EQ(r.pos, c.pos);
    }
  }
}

// Randomized cross-check. Tokens are built from parts (lead-in, digits with
// a point, an exponent in one of its forms); the expected double comes from
// the parts alone: the digits cut to 17 significant ones, written as
// 0.ddd...e<E> and converted by std::from_chars (strtod under libc++).
struct generated {
  std::string token;
  int err = 0;
  double want = 0;
};

class token_maker {
 public:
  explicit token_maker(std::uint64_t seed) : rng_(seed) {}

  generated make() {
    generated g;
    static const char* const lead_ins[] = {"", "", "", "-", "+", "0", "-0", "+-", "00", "--"};
    const char* lead = lead_ins[pick(10)];
    const bool negative = std::string_view(lead).find('-') != std::string_view::npos;
    // Mantissa digits with a point somewhere (or none); the first digit is
    // nonzero when it directly follows the lead-in, as a zero would join it.
    std::string int_digits = digits(pick(4) == 0 ? 0 : 1 + pick(20), true);
    std::string frac_digits = digits(pick(3) == 0 ? 0 : pick(25), false);
    const bool point = !frac_digits.empty() || int_digits.empty() || pick(4) == 0;
    g.token = lead + int_digits + (point ? "." : "") + frac_digits;
    const bool has_digit = !int_digits.empty() || !frac_digits.empty();

    long exponent = 0;
    switch (pick(has_digit ? 4 : 3)) {
      case 0:
        break;
      case 1:
      case 2: {
        static const char letters[] = "EeDdQq";
        exponent = exponent_value();
        g.token += letters[pick(6)];
        if (exponent < 0 || pick(2) == 0) g.token += exponent < 0 ? '-' : '+';
        g.token += std::to_string(exponent < 0 ? -exponent : exponent);
        break;
      }
      case 3:
        exponent = exponent_value();
        g.token += exponent < 0 ? '-' : '+';
        g.token += std::to_string(exponent < 0 ? -exponent : exponent);
        break;
    }

    // The significant digits and E, independently of the reader.
    const std::string all = int_digits + frac_digits;
    const std::size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) {
      g.want = 0.0;
      return g;
    }
    const long e_point = static_cast<long>(int_digits.size()) - static_cast<long>(first) + exponent;
    if (e_point > 309 || e_point < -323) {
      g.err = 176;
      return g;
    }
    // At the two end positions the 17 kept digits, as text, decide against
    // the first 17 digits of the largest double and of 2^-1074, both of
    // which go on with more nonzero digits.
    std::string kept = all.substr(first, 17);
    kept.resize(17, '0');
    if ((e_point == 309 && kept > "17976931348623157") ||
        (e_point == -323 && kept <= "49406564584124654")) {
      g.err = 176;
      return g;
    }
    std::string canon = "0." + all.substr(first, 17) + "e" + std::to_string(e_point);
    double v = 0;
#if defined(__cpp_lib_to_chars)
    const auto r = std::from_chars(canon.data(), canon.data() + canon.size(), v);
    const bool out_of_range = r.ec == std::errc::result_out_of_range;
#else
    // libc++ 16 reads no doubles; glibc's strtod rounds correctly as well.
    v = std::strtod(canon.c_str(), nullptr);
    const bool out_of_range = v == 0 || v == inf;
#endif
    if (out_of_range) {
      g.err = 176;
      return g;
    }
    g.want = negative ? -v : v;
    return g;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  std::string digits(unsigned n, bool nonzero_first) {
    std::string s;
    const unsigned zeros = pick(3) == 0 ? pick(n + 1) : 0;  // runs of zeros, as in 0.0001
    for (unsigned i = 0; i < n; ++i) {
      char c = static_cast<char>('0' + pick(10));
      if (i < zeros && !(nonzero_first && i == 0)) c = '0';
      if (i == 0 && nonzero_first && c == '0') c = '1';
      s += c;
    }
    return s;
  }

  // Mostly moderate, sometimes near the ends of the range.
  long exponent_value() {
    switch (pick(4)) {
      case 0:
        return static_cast<long>(pick(601)) - 300;
      case 1:
        return static_cast<long>(pick(41)) + 290;
      case 2:
        return -static_cast<long>(pick(61)) - 290;
      default:
        return static_cast<long>(pick(45)) - 22;
    }
  }

  std::mt19937_64 rng_;
};

// NAVBLEND_CROSSCHECK_TOKENS sets how many tokens to check (200000 by default).
TEST(ConvertReal, RandomizedCrossCheck) {
  std::uint64_t n = 200000;
  if (const char* env = std::getenv("NAVBLEND_CROSSCHECK_TOKENS"))
    n = std::strtoull(env, nullptr, 10);
  token_maker maker(20240613);
  std::uint64_t failures = 0, in_range = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const generated g = maker.make();
    double v = 0;
    const convert_result r = convert_real(g.token, v);
    const bool ok = static_cast<int>(r.err) == g.err && (g.err != 0 || bits(v) == bits(g.want));
    in_range += g.err == 0;
    if (ok) continue;
    if (++failures <= 10)
      ADD_FAILURE() << g.token << ": err " << static_cast<int>(r.err) << " value " << v
                    << ", want err " << g.err << " value " << g.want;
  }
  EXPECT_EQ(failures, 0u);
  // The generator must reach both sides of the range rule to test anything.
  EXPECT_GT(in_range, n / 2);
  EXPECT_LT(in_range, n);
  RecordProperty("tokens", std::to_string(n));
}

}  // namespace
}  // namespace nb
