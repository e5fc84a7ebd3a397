// tests/short_field_test.cc: the short field and records laid out at build
// time, against the general exact path.
#include "textio/short_field.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "textio/fixed_record.h"

namespace nb {
namespace {

// The result records' layout, and one with wider and narrower fields,
// longer literals and a leading zero to drop.
constexpr edit result_record[] = {lit(" "),  fw(10, 7),   fw(12, 7), fw(13, 7),
                                  fw(10, 3), fw(8, 3, 2), fw(9, 3)};
constexpr edit other_record[] = {lit(" t = "), fw(9, 4),  lit(", "),   fw(6, 3, 2), fw(6, 1),
                                 fw(4, 1),     fw(16, 8), lit(" deg"), fw(5, 4),    fw(4, 2)};

// The record as the general exact path renders it, field by field, walked
// here over the format itself: neither the short field nor either record
// walker of the program takes part.
template <const auto& format>
std::string general_record(const std::vector<double>& values) {
  std::string record;
  std::size_t next = 0;
  for (const edit& e : format) {
    if (e.kind == edit_kind::literal) {
      record += e.text;
      continue;
    }
    for (int k = 0; k < e.r; ++k) {
      std::string field(static_cast<std::size_t>(e.w), '?');
      render_fixed_exact(values.at(next++), e.w, e.d, field.data());
      record += field;
    }
  }
  EXPECT_EQ(next, values.size());
  return record;
}

/// A value for a field of magnitude about 10^k: plain, an exact tie at d
/// decimals or one of its neighbours, a value just around an integer, a
/// tiny or a huge one, zero of either sign, or a special.
double draw(std::mt19937_64& rng, int k, int d) {
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  double v = 0;
  switch (rng() % 8) {
    case 0:
    case 1:
      v = unit(rng) * std::pow(10.0, k);
      break;
    case 2:  // odd / 2^(d+1): an exact tie at d decimals
      v = std::ldexp(static_cast<double>((rng() >> (20 + rng() % 30)) | 1), -(d + 1));
      break;
    case 3:
      v = std::nextafter(std::ldexp(static_cast<double>((rng() >> 30) | 1), -(d + 1)),
                         rng() % 2 ? 0.0 : 1e300);
      break;
    case 4:  // just around an integer: the last decimal carries
      v = std::nextafter(std::floor(unit(rng) * std::pow(10.0, rng() % 6)),
                         rng() % 2 ? 0.0 : 1e300);
      break;
    case 5:  // from far below the last decimal to far beyond the field
      v = unit(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 25);
      break;
    case 6:
      v = rng() % 2 ? 0.0 : std::bit_cast<double>(rng());
      break;
    default:
      v = rng() % 2 ? std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::infinity();
      break;
  }
  return rng() % 2 ? -v : v;
}

template <const auto& format>
void expect_general_records(std::uint64_t seed) {
  using plan = fixed_plan<format>;
  std::mt19937_64 rng(seed);
  int laid_out = 0;
  const int draws = 100000;
  for (int i = 0; i < draws; ++i) {
    std::vector<double> values;
    for (const fixed_step& s : plan::steps)
      if (!s.literal) values.push_back(draw(rng, s.w - s.d - 3, s.d));
    double array[plan::values];
    std::copy(values.begin(), values.end(), array);
    char text[plan::length + field_slack];
    if (!build_fixed_record<format>(array, text)) continue;  // the general walk's
    ++laid_out;
    const std::string want = general_record<format>(values);
    ASSERT_EQ(std::string(text, plan::length), want) << "draw " << i;
  }
  // Every field of a record must be short for it to be laid out at build
  // time; a good share of the draws are.
  EXPECT_GT(laid_out, draws / 50);
}

std::string word_text(std::uint64_t w) {
  char text[8];
  std::memcpy(text, &w, 8);
  return std::string(text, 8);
}

std::string padded_decimal(std::uint64_t x, int width) {
  std::string t = std::to_string(x);
  return std::string(static_cast<std::size_t>(width) - t.size(), '0') + t;
}

// The word conversions against the decimal text: every value below 10^5,
// the limits, and random values up to the largest a field takes.
TEST(DigitWords, MatchTheDecimalText) {
  std::vector<std::uint32_t> xs;
  for (std::uint32_t x = 0; x < 100000; ++x) xs.push_back(x);
  for (std::uint32_t x : {9999999u, 10000000u, 10000001u, 99999999u, 43698u, 67108864u})
    xs.push_back(x);
  std::mt19937_64 rng(3);
  for (int k = 0; k < 1000000; ++k) xs.push_back(static_cast<std::uint32_t>(rng() % 100000000));
  for (std::uint32_t x : xs) {
    ASSERT_EQ(word_text(eight_digits(x)), padded_decimal(x, 8)) << x;
    if (x < 10000) {
      ASSERT_EQ(word_text(four_digits(x)), padded_decimal(x, 8)) << x;
    }
    if (x < 43699) {
      ASSERT_EQ(div100(x), x / 100) << x;
    }
    ASSERT_EQ(div10000(x), x / 10000) << x;
  }
  for (std::uint32_t x : {4294967295u, 4294960000u, 4294959999u, 2147483648u})
    EXPECT_EQ(div10000(x), x / 10000) << x;
}

TEST(FixedRecord, SameRecordAsTheGeneralExactPath) {
  expect_general_records<result_record>(11);
  expect_general_records<other_record>(12);
}

TEST(FixedRecord, PlanOfTheResultRecord) {
  using plan = fixed_plan<result_record>;
  EXPECT_EQ(plan::length, 71u);  // one blank and fields of 10, 12, 13, 10, 8, 8 and 9
  EXPECT_EQ(plan::values, 7u);
  EXPECT_EQ(plan::steps[6].at, 54u);  // the second F8.3 of the repeat
  EXPECT_EQ(plan::steps[6].item, 5u);
}

}  // namespace
}  // namespace nb
