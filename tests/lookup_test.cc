// tests/lookup_test.cc: the look-up that remembers its last bracket, against
// rlin's own search.
#include "merge/lookup.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "merge/run.h"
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

struct tables {
  std::vector<double> xa, ya[6];
  const double* ys[6];
};

// shape 0: increasing; 1: every fourth abscissa repeated; 2: a NaN inside;
// 3: one step back in the middle.
tables make_table(int m, int shape, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> step(0.001, 0.01), value(-100, 100), angle(-180, 180);
  tables t;
  t.xa.assign(static_cast<std::size_t>(m) + 1, 0);
  for (auto& y : t.ya) y.assign(static_cast<std::size_t>(m) + 1, 0);
  double x = 10;
  for (int k = 1; k <= m; ++k) {
    if (!(shape == 1 && k % 4 == 0)) x += step(rng);
    if (shape == 3 && k == m / 2) x -= 0.05;
    t.xa[static_cast<std::size_t>(k)] = (shape == 2 && k == (m + 1) / 2) ? nan : x;
    for (int c = 0; c < 5; ++c) t.ya[c][static_cast<std::size_t>(k)] = value(rng);
    t.ya[5][static_cast<std::size_t>(k)] = angle(rng);
  }
  for (int c = 0; c < 6; ++c) t.ys[c] = t.ya[c].data();
  return t;
}

TEST(OrderedLookup, SameBitsAsRlinSix) {
  std::mt19937_64 rng(77);
  for (int m : {1, 2, 3, 4, 5, 8, 31, 1000}) {
    for (int shape = 0; shape < 4; ++shape) {
      const tables t = make_table(m, shape, rng);
      const double first = t.xa[1], last = t.xa[static_cast<std::size_t>(m)];
      // Queries in time order half a step apart, then with jumps both ways,
      // outside the table, NaN, and scattered.
      std::vector<double> queries = {first - 1};
      for (int k = 1; k <= m; ++k) {
        queries.push_back(t.xa[static_cast<std::size_t>(k)]);
        queries.push_back(t.xa[static_cast<std::size_t>(k)] + 0.0005);
      }
      for (double q : {last + 1, nan, first, last, (first + last) / 2, first + 0.004})
        queries.push_back(q);
      std::uniform_real_distribution<double> anywhere(first - 0.01, last + 0.01);
      for (int k = 0; k < 200; ++k) queries.push_back(anywhere(rng));
      for (int k = m; k >= 1; k -= 3) queries.push_back(t.xa[static_cast<std::size_t>(k)] + 0.002);

      ordered_lookup look(t.xa.data(), m);
      for (double x : queries) {
        double got[6], want[6];
        look.at(x, t.ys, got);
        rlin6(x, t.xa.data(), t.ys, m, want);
        for (int c = 0; c < 6; ++c)
          ASSERT_EQ(bits(got[c]), bits(want[c]))
              << "m=" << m << " shape=" << shape << " x=" << x << " channel " << c + 2;
      }
    }
  }
}

}  // namespace
}  // namespace nb
