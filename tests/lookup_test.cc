// tests/lookup_test.cc: rlin's search, and the six-channel look-ups (rlin6 and
// the look-up that remembers its last bracket) against rlin itself.
#include "numerics/lookup.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "numerics/rlin.h"

namespace nb {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// What the look-up rests on: on a table whose abscissae never decrease,
// rlin's halving search ends on the single bracket of the query. The search
// only compares, so on the table 1, 2, ..., m its path depends on m and the
// bracket alone: every bracket of every size up to 3000, and of the sizes
// around the capacity and around powers of two, covers every such path.
TEST(RlinBracket, OrderedTablesEndOnTheSingleBracket) {
  std::vector<int> sizes;
  for (int m = 2; m <= 3000; ++m) sizes.push_back(m);
  for (int m : {65535, 65536, 65537, 131071, 131072, 131073, 249998, 249999, 250000, 250001})
    sizes.push_back(m);
  std::vector<double> xa;
  for (int m : sizes) {
    xa.resize(static_cast<std::size_t>(m) + 1);
    for (int i = 1; i <= m; ++i) xa[static_cast<std::size_t>(i)] = i;
    for (int b = 1; b < m; ++b) {
      ASSERT_EQ(rlin_bracket(b + 0.5, xa.data(), m), b) << "m=" << m;
      ASSERT_EQ(rlin_bracket(b, xa.data(), m), b) << "m=" << m;
    }
    ASSERT_EQ(rlin_bracket(m, xa.data(), m), m - 1) << "m=" << m;
  }
}

// A query at a repeated abscissa opens its bracket at the later entry.
TEST(RlinBracket, RepeatedAbscissaeTakeTheLaterEntry) {
  const double xa[] = {0, 1, 2, 2, 2, 3, 4, 4};  // 1-based, m = 7
  EXPECT_EQ(rlin_bracket(2, xa, 7), 4);
  EXPECT_EQ(rlin_bracket(4, xa, 7), 6);
  EXPECT_EQ(rlin_bracket(3.5, xa, 7), 5);
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The tables the merge meets.
enum class shape { increasing, repeated, nan_inside, step_back };

struct tables {
  std::vector<double> xa, ya[6];
  const double* ys[6];
};

// Abscissae from 10 in random steps of 0.001 to 0.01; five straight channels
// and a heading on both sides of the seam.
tables make_table(int m, shape s, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> step(0.001, 0.01), value(-100, 100), angle(-180, 180);
  tables t;
  t.xa.assign(static_cast<std::size_t>(m) + 1, 0);
  for (auto& y : t.ya) y.assign(static_cast<std::size_t>(m) + 1, 0);
  double x = 10;
  for (int k = 1; k <= m; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (!(s == shape::repeated && k % 4 == 0)) x += step(rng);  // every fourth repeated
    if (s == shape::step_back && k == m / 2) x -= 0.05;         // one step back in the middle
    t.xa[i] = (s == shape::nan_inside && k == (m + 1) / 2) ? nan : x;
    for (int c = 0; c < 5; ++c) t.ya[c][i] = value(rng);
    t.ya[5][i] = angle(rng);
  }
  for (int c = 0; c < 6; ++c) t.ys[c] = t.ya[c].data();
  return t;
}

// Queries in time order, at each entry and half a step after it, then with
// jumps both ways: outside the table, NaN, scattered, and back down.
std::vector<double> make_queries(const tables& t, int m, std::mt19937_64& rng) {
  const double first = t.xa[1], last = t.xa[static_cast<std::size_t>(m)];
  std::vector<double> q = {first - 1};
  for (int k = 1; k <= m; ++k) {
    q.push_back(t.xa[static_cast<std::size_t>(k)]);
    q.push_back(t.xa[static_cast<std::size_t>(k)] + 0.0005);
  }
  for (double x : {last + 1, nan, first, last, (first + last) / 2, first + 0.004, 9.0})
    q.push_back(x);
  std::uniform_real_distribution<double> anywhere(first - 0.01, last + 0.01);
  for (int k = 0; k < 200; ++k) q.push_back(anywhere(rng));
  for (int k = m; k >= 1; k -= 3) q.push_back(t.xa[static_cast<std::size_t>(k)] + 0.002);
  return q;
}

// One search shared by six channels changes no bit: rlin6 gives what six
// plain rlin calls give (the heading in angle mode), and the look-up that
// remembers its last bracket gives what rlin6 gives, for every query in turn,
// whether it looked at the table's order itself or was told it.
TEST(SixChannelLookup, SameBitsAsRlin) {
  const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 16, 31, 100, 1000};
  const struct {
    shape s;
    const char* name;
    bool in_order;  // never decreasing, no NaN: a caller may say so
  } shapes[] = {{shape::increasing, "increasing", true},
                {shape::repeated, "every fourth abscissa repeated", true},
                {shape::nan_inside, "a NaN abscissa inside", false},
                {shape::step_back, "one step back in the middle", false}};
  std::mt19937_64 rng(77);
  for (int m : sizes) {
    for (const auto& [s, name, in_order] : shapes) {
      SCOPED_TRACE(testing::Message() << "m=" << m << ", " << name);
      const tables t = make_table(m, s, rng);
      ordered_lookup look(t.xa.data(), m);
      ordered_lookup told(t.xa.data(), m, in_order);
      for (double x : make_queries(t, m, rng)) {
        double plain[6], six[6], ordered[6], known[6];
        for (int c = 0; c < 6; ++c) plain[c] = rlin(x, t.xa.data(), t.ys[c], c == 5 ? -m : m);
        rlin6(x, t.xa.data(), t.ys, m, six);
        look.at(x, t.ys, ordered);
        told.at(x, t.ys, known);
        for (int c = 0; c < 6; ++c) {
          ASSERT_EQ(bits(six[c]), bits(plain[c])) << "rlin6, x=" << x << " channel " << c + 2;
          ASSERT_EQ(bits(ordered[c]), bits(six[c]))
              << "ordered_lookup, x=" << x << " channel " << c + 2;
          ASSERT_EQ(bits(known[c]), bits(six[c]))
              << "ordered_lookup told the order, x=" << x << " channel " << c + 2;
        }
      }
    }
  }
}

}  // namespace
}  // namespace nb
