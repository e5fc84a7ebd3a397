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
// Fields laid out four at a time (up to three decimals; 4, 3, 12 and 3
// places before the point), and two at a time with one left over (seven and
// four decimals; 2, 8 and 1 places).
constexpr edit quad_record[] = {fw(8, 3), fw(5, 1), lit("|"), fw(16, 3), fw(6, 2)};
constexpr edit pair_record[] = {fw(10, 7), fw(16, 7), lit("|"), fw(6, 4)};
// Fields laid out from the text tables, one to eight places before the
// point: eight at a time, then one left over after a field no group takes.
constexpr edit table_record[] = {fw(9, 7),  fw(16, 7), lit("|"), fw(5, 3), fw(12, 3), fw(6, 3),
                                 fw(11, 7), fw(8, 3),  fw(7, 3), fw(5, 1), fw(13, 7), lit("|")};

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

/// A value that fits a field of places before the point and d decimals,
/// either sign: plain, an exact tie at d decimals or one of its neighbours,
/// or just around an integer. Records of these alone take the groups.
double draw_fitting(std::mt19937_64& rng, int places, int d) {
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  const double below = std::pow(10.0, places - 1);  // room for a minus
  const double toward = rng() % 2 ? 0.0 : 1e300;
  double v = 0;
  switch (rng() % 4) {
    case 0:
      v = unit(rng) * below / 10;
      break;
    case 1:
    case 2: {
      const auto halves = static_cast<std::uint64_t>(std::ldexp(below, d + 1));
      v = std::ldexp(static_cast<double>((rng() % halves) | 1), -(d + 1));
      if (rng() % 4 == 0) v = std::nextafter(v, toward);
      break;
    }
    default:
      v = std::nextafter(std::floor(unit(rng) * below / 10), toward);
      break;
  }
  return rng() % 2 ? -v : v;
}

double draw_any(std::mt19937_64& rng, int places, int d) { return draw(rng, places - 2, d); }

// The record as the common path of write_fixed_record lays it, the vector
// lanes alone: when they take the values, the same text as want.
template <const auto& format>
void expect_lanes_alone(const double* values, const std::string& want) {
  char text[fixed_plan<format>::length + field_slack];
  std::memset(text, '?', sizeof text);
  if (build_fixed_record<format, have_simd>(values, text)) {
    EXPECT_EQ(std::string(text, fixed_plan<format>::length), want);
  }
}

template <const auto& format, auto pick = draw_any>
void expect_general_records(std::uint64_t seed) {
  using plan = fixed_plan<format>;
  std::mt19937_64 rng(seed);
  int laid_out = 0;
  const int draws = 100000;
  for (int i = 0; i < draws; ++i) {
    std::vector<double> values;
    for (const fixed_step& s : plan::steps)
      if (!s.literal) values.push_back(pick(rng, s.w - s.d - 1, s.d));
    double array[plan::values];
    std::copy(values.begin(), values.end(), array);
    char text[plan::length + field_slack];
    if (!build_fixed_record<format>(array, text)) continue;  // the general walk's
    ++laid_out;
    const std::string want = general_record<format>(values);
    ASSERT_EQ(std::string(text, plan::length), want) << "draw " << i;
    expect_lanes_alone<format>(array, want);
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
  expect_general_records<quad_record>(13);
  expect_general_records<pair_record>(14);
  expect_general_records<table_record>(15);
  expect_general_records<table_record, draw_fitting>(16);
  expect_general_records<result_record, draw_fitting>(17);
}

// Values at the edges of the fields laid out together: ties and values a
// hair from them at three and seven decimals, a last decimal that carries,
// the largest integer parts they take, negatives that just do or do not
// round to zero, one place before the point, and what only the one-field
// path or the general path takes.
const double edge_values[] = {0.0625,
                              std::nextafter(0.0625, 1.0),
                              std::nextafter(0.0625, 0.0),  // tie at 3
                              0.00390625,
                              0.01171875,
                              std::nextafter(0.01171875, 1.0),  // ties at 7
                              2.675,
                              5e-8,
                              1.00000005,
                              0.0005,
                              -0.0005,
                              0.00049999999999999999,
                              9.9999999,
                              9.99999996,
                              0.9995,
                              0.99949999999,
                              99.9999999,
                              999.9996,
                              9999.9996,
                              9999.0,
                              9999.4999,
                              9999.5,
                              10000.0,
                              10000.5,
                              -9999.0,
                              -999.5,
                              -999.4,
                              -99.5,
                              99.5,
                              999.95,
                              -0.0004,
                              -0.00000004,
                              -0.00000005,
                              -0.5,
                              0.5,
                              -0.00004,
                              -0.00005,
                              -0.0,
                              0.0,
                              -below_half_unit(3),
                              -std::nextafter(below_half_unit(3), 1.0),
                              -below_half_unit(7),
                              -std::nextafter(below_half_unit(7), 1.0),
                              -below_half_unit(1),
                              -below_half_unit(4),
                              -999.0,
                              -999.9994,
                              -999.9996,  // rounds to -1000 at three decimals
                              -1000.0,
                              -99.99999996,
                              -9.99999996,
                              -1.5,
                              99999999.0,
                              -9999999.0,
                              67108863.75,
                              67108864.0,
                              2147483647.5,
                              2147483648.0,
                              -2147483648.5,
                              4294967296.5,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              1e300,
                              5e-324,
                              -5e-324,
                              std::numeric_limits<double>::max()};

// Each edge value in each field in turn, the other fields a plain value.
template <const auto& format>
void expect_general_at_edges() {
  using plan = fixed_plan<format>;
  for (double v : edge_values) {
    for (std::size_t at = 0; at < plan::values; ++at) {
      SCOPED_TRACE(testing::Message() << v << " in field " << at);
      std::vector<double> values(plan::values, 1.5);
      values[at] = v;
      char text[plan::length + field_slack];
      if (!build_fixed_record<format>(values.data(), text)) continue;  // the general walk's
      const std::string want = general_record<format>(values);
      EXPECT_EQ(std::string(text, plan::length), want);
      expect_lanes_alone<format>(values.data(), want);
    }
  }
}

TEST(FixedRecord, SameRecordAtTheEdgesOfTheGroups) {
  expect_general_at_edges<result_record>();
  expect_general_at_edges<quad_record>();
  expect_general_at_edges<pair_record>();
  expect_general_at_edges<other_record>();
  expect_general_at_edges<table_record>();
}

// Two records laid out together, the second a record and its line end on:
// when the lanes take both, each is the record the general path gives. A
// record of plain values and one the lanes turn away go in either place.
template <const auto& format, auto pick>
void expect_general_pairs(std::uint64_t seed) {
  using plan = fixed_plan<format>;
  constexpr std::size_t stride = plan::length + 2;
  std::mt19937_64 rng(seed);
  int taken = 0;
  const int draws = 50000;
  for (int i = 0; i < draws; ++i) {
    std::vector<double> values;
    for (int r = 0; r < 2; ++r)
      for (const fixed_step& s : plan::steps)
        if (!s.literal) values.push_back(pick(rng, s.w - s.d - 1, s.d));
    char text[stride + plan::length + field_slack];
    if (!build_fixed_pair<format>(values.data(), text)) continue;
    ++taken;
    const std::vector<double> first(values.begin(), values.begin() + plan::values);
    const std::vector<double> second(values.begin() + plan::values, values.end());
    ASSERT_EQ(std::string(text, plan::length), general_record<format>(first)) << "draw " << i;
    ASSERT_EQ(std::string(text + stride, plan::length), general_record<format>(second))
        << "draw " << i;
  }
  EXPECT_GT(taken, draws / 50);
}

// Mostly a plain value that fits (the lanes take two records of such
// values), now and then any value: a pair with one of those in either
// record.
double draw_mostly_plain(std::mt19937_64& rng, int places, int d) {
  if (rng() % 16 == 0) return rng() % 2 ? draw_any(rng, places, d) : draw_fitting(rng, places, d);
  // The lanes show up to four integer digits, three after a minus.
  std::uniform_real_distribution<double> within(-1.0, 1.0);
  return within(rng) * std::pow(10.0, std::min(places, 4) - 1);
}

TEST(FixedRecord, PairsAsEachRecordAlone) {
  if constexpr (pairs_as_lookup_group<result_record>) {
    expect_general_pairs<result_record, draw_mostly_plain>(21);
    const double plain[] = {12.3456789, 51.4712374, -1.2345722, 48.26, -0.031, 0.072, 170.26};
    double both[14];
    std::copy(plain, plain + 7, both);
    std::copy(plain, plain + 7, both + 7);
    char laid[2 * 73 + field_slack];
    ASSERT_TRUE(build_fixed_pair<result_record>(both, laid));  // the common case
    for (int at = 0; at < 14; ++at) {
      for (double odd : edge_values) {
        SCOPED_TRACE(testing::Message() << odd << " at " << at);
        std::vector<double> values(plain, plain + 7);
        values.insert(values.end(), plain, plain + 7);
        values[static_cast<std::size_t>(at)] = odd;
        char text[2 * 73 + field_slack];
        if (!build_fixed_pair<result_record>(values.data(), text)) continue;
        EXPECT_EQ(std::string(text, 71),
                  general_record<result_record>({values.begin(), values.begin() + 7}));
        EXPECT_EQ(std::string(text + 73, 71),
                  general_record<result_record>({values.begin() + 7, values.end()}));
      }
    }
  } else {
    GTEST_SKIP() << "no vector lanes: records are laid out one at a time";
  }
}

// Half units of the last decimal: the product of the fraction and 10^d may
// land on a half although the exact one lies a hair off it.
TEST(FixedRecord, SameRecordAtHalfUnits) {
  for (int k = 0; k < 20000; ++k) {
    SCOPED_TRACE(testing::Message() << "half unit " << k);
    const std::vector<double> three(4, (2.0 * k + 1) / 2000);
    const std::vector<double> seven(3, (2.0 * k + 1) / 2e7);
    char text[fixed_plan<result_record>::length + field_slack];
    ASSERT_TRUE(build_fixed_record<quad_record>(three.data(), text));
    ASSERT_EQ(std::string(text, fixed_plan<quad_record>::length),
              general_record<quad_record>(three));
    ASSERT_TRUE(build_fixed_record<pair_record>(seven.data(), text));
    ASSERT_EQ(std::string(text, fixed_plan<pair_record>::length),
              general_record<pair_record>(seven));
    std::vector<double> both(seven);
    both.insert(both.end(), three.begin(), three.end());
    ASSERT_TRUE(build_fixed_record<result_record>(both.data(), text));
    ASSERT_EQ(std::string(text, fixed_plan<result_record>::length),
              general_record<result_record>(both));
  }
}

TEST(FixedRecord, ResultRecordOfAJourney) {
  const double values[] = {12.3456789, 51.4712374, -1.2345722, 48.26, -0.031, 0.072, 170.26};
  char text[fixed_plan<result_record>::length + field_slack];
  ASSERT_TRUE(build_fixed_record<result_record>(values, text));
  const std::string want =
      " 12.3456789  51.4712374   -1.2345722    48.260  -0.031   0.072  170.260";
  EXPECT_EQ(std::string(text, fixed_plan<result_record>::length), want);
  // The common path takes such a record by the lanes alone: a record they
  // turn away costs a second walk.
  std::memset(text, '?', sizeof text);
  const bool taken = build_fixed_record<result_record, have_simd>(values, text);
  ASSERT_TRUE(taken);
  EXPECT_EQ(std::string(text, fixed_plan<result_record>::length), want);
}

// A negative value shows its minus when it is below minus the bound, not at
// it: the general path rounds the bound to zero and the double past it to
// one unit of the last decimal.
TEST(BelowHalfUnit, SplitsTheNegativesThatShowAMinus) {
  for (int d = 1; d <= 8; ++d) {
    SCOPED_TRACE(testing::Message() << d << " decimals");
    const double bound = below_half_unit(d);
    char field[16];
    render_fixed_exact(-bound, 12, d, field);
    EXPECT_EQ(std::string(field, 12).find('-'), std::string::npos);
    render_fixed_exact(-std::nextafter(bound, 1.0), 12, d, field);
    const std::string past(field, 12);
    EXPECT_NE(past.find('-'), std::string::npos);
    EXPECT_EQ(past.back(), '1');
  }
}

TEST(FixedRecord, PlanOfTheResultRecord) {
  using plan = fixed_plan<result_record>;
  EXPECT_EQ(plan::length, 71u);  // one blank and fields of 10, 12, 13, 10, 8, 8 and 9
  EXPECT_EQ(plan::values, 7u);
  EXPECT_EQ(plan::steps[6].at, 54u);  // the second F8.3 of the repeat
  EXPECT_EQ(plan::steps[6].item, 5u);
  // All seven fields in one group from the text tables.
  ASSERT_EQ(plan::group_count, 1u);
  EXPECT_EQ(plan::groups[0].kind, group_kind::lookup);
  EXPECT_EQ(plan::groups[0].count, 7u);
}

// Every entry of the text tables against the decimal text.
TEST(TextTables, MatchTheDecimalText) {
  for (int k = 0; k < int_text_minus + 1000; ++k) {
    const int x = k < int_text_minus ? k : -(k - int_text_minus);
    const std::string digits = k == int_text_minus ? "-0" : std::to_string(x);
    ASSERT_EQ(word_text(int_text[static_cast<std::size_t>(k)]),
              std::string(8 - digits.size(), ' ') + digits)
        << k;
  }
  for (std::uint32_t k = 0; k < 10000; ++k) {
    std::string text(4, '?');
    std::memcpy(text.data(), &digit_text[k], 4);
    ASSERT_EQ(text, padded_decimal(k, 4)) << k;
    if (k >= 1000) continue;
    std::memcpy(text.data(), &point_text[k], 4);
    ASSERT_EQ(text, "." + padded_decimal(k, 3)) << k;
  }
}

}  // namespace
}  // namespace nb
