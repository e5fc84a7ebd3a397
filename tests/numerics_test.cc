// tests/numerics_test.cc: rlin and rc on hand-derived tables.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "numerics/rc.h"
#include "numerics/rlin.h"

namespace nb {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

struct rlin_case {
  const char* name;
  double xa[6];  // 1-based: element 0 unused
  double ya[6];
  int n;
  double x;
  double want;  // NaN: want NaN
};

const rlin_case rlin_cases[] = {
    {"inside", {0, 1, 2, 3, 4}, {0, 10, 20, 30, 40}, 4, 2.5, 25},
    {"below the table", {0, 1, 2, 3, 4}, {0, 10, 20, 30, 40}, 4, 0, 10},
    {"at the last entry", {0, 1, 2, 3, 4}, {0, 10, 20, 30, 40}, 4, 4, 40},
    {"beyond the table", {0, 1, 2, 3, 4}, {0, 10, 20, 30, 40}, 4, 5, 40},
    {"three entries, second interval", {0, 1, 2, 3}, {0, 0, 10, 30}, 3, 2.5, 20},
    {"three entries, first interval", {0, 1, 2, 3}, {0, 0, 10, 30}, 3, 1.5, 5},
    {"equal last abscissae", {0, 1, 2, 3, 3}, {0, 1, 2, 3, 4}, 4, 3, nan},
    {"two equal abscissae", {0, 5, 5}, {0, 1, 2}, 2, 5, nan},
    {"repeated abscissa opens the later bracket", {0, 1, 2, 2, 3}, {0, 0, 5, 7, 9}, 4, 2, 7},
    {"angle: +180 step stays", {0, 0, 1}, {0, 170, -170}, -2, 0.5, 180},
    {"angle: across the seam", {0, 0, 1}, {0, 170, -170}, -2, 0.75, -175},
    {"angle: -180 result", {0, 0, 1}, {0, -170, 170}, -2, 0.5, -180},
    {"angle: across the seam backwards", {0, 0, 1}, {0, -170, 170}, -2, 0.75, 175},
    {"angle: half turn up", {0, 0, 1}, {0, 0, 180}, -2, 0.5, 90},
    {"angle: half turn down goes up too", {0, 0, 1}, {0, 0, -180}, -2, 0.5, 90},
    {"one entry", {0, 7}, {0, 42}, 1, 100, 42},
    {"one entry, NaN query", {0, 7}, {0, 42}, 1, nan, 42},
    {"one entry, angle mode wraps", {0, 7}, {0, 200}, -1, 7, -160},
    {"NaN query on a long table ends", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, 5, nan, nan},
    {"NaN abscissa met by the search ends", {0, 1, 2, nan, 4, 5}, {0, 1, 2, 3, 4, 5}, 5, 4.5, nan},
};

TEST(Rlin, Table) {
  for (const auto& c : rlin_cases) {
    SCOPED_TRACE(c.name);
    double x = c.x;
    const double y = rlin(x, c.xa, c.ya, c.n);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(y)) << y;
    } else {
      EXPECT_EQ(y, c.want);
    }
    // The caller's query is untouched (the routine works on a copy).
    EXPECT_TRUE(x == c.x || (std::isnan(x) && std::isnan(c.x)));
  }
}

TEST(Rlin, FindsTheSingleBracketOnLongTables) {
  // Every query between two entries of an increasing table must land in the
  // interval that holds it, at every size the halving search can meet.
  double xa[1001], ya[1001];
  for (int m = 2; m <= 1000; m += (m < 40 ? 1 : 37)) {
    for (int k = 1; k <= m; ++k) {
      xa[k] = k * 0.5;
      ya[k] = k * 3.0;
    }
    for (int k = 1; k < m; ++k) {
      const double x = k * 0.5 + 0.25;
      ASSERT_EQ(rlin_bracket(x, xa, m), k) << "m=" << m;
      ASSERT_EQ(rlin(x, xa, ya, m), k * 3.0 + 1.5) << "m=" << m;
    }
    ASSERT_EQ(rlin_bracket(xa[m], xa, m), m - 1);
  }
}

TEST(Rlin, QuotientBeforeProduct) {
  // 1/3 is rounded first and then multiplied by 10: one ulp below the double
  // nearest to 10/3, which the product-first order would give.
  const double xa[] = {0, 0, 3}, ya[] = {0, 0, 10};
  EXPECT_EQ(rlin(1, xa, ya, 2), 3.333333333333333);
  EXPECT_NE(rlin(1, xa, ya, 2), 10.0 / 3);
}

TEST(Rc, CoefficientsInTheirOwnOrder) {
  // tau 0.7, dt 1: h = 0.7142857142857143, 1 + h = 1.7142857142857144, so
  // a = 0.41666666666666663 (1 / (1 + 2 tau) would round to ...67) and
  // b = 0.16666666666666666 (1 - 2a would be ...74).
  double up[] = {0, 0, 1}, down[] = {0, 1, 0}, y[3];
  rc(2, up, y, 0.7, 1.0, 1, 1);
  EXPECT_EQ(y[2], 0.41666666666666663);  // a * (0 + 1)
  rc(2, down, y, 0.7, 1.0, 1, 1);
  EXPECT_EQ(y[2], 0.5833333333333333);  // a * (1 + 0) + b * 1; 1 - 2a gives ...34
}

TEST(Rc, LongTimeConstantHoldsTheStart) {
  // h near 0, b near 1: a step in the input barely moves the output.
  double x[] = {0, 5, 6, 6, 6, 6}, y[6];
  rc(5, x, y, 1e6, 1.0, 1, 1);
  EXPECT_EQ(y[1], 5);
  for (int k = 2; k <= 5; ++k) {
    EXPECT_GT(y[k], 5) << k;
    EXPECT_LT(y[k], 5.00001) << k;
  }
}

TEST(Rc, HandDerivedSeries) {
  {
    SCOPED_TRACE("tau 0.5: mean of each value and its predecessor");
    double x[] = {0, 0, 2, 4, 10}, y[5];
    rc(4, x, y, 0.5, 1.0, 1, 1);
    EXPECT_EQ(y[1], 0);
    EXPECT_EQ(y[2], 1);
    EXPECT_EQ(y[3], 3);
    EXPECT_EQ(y[4], 7);
    EXPECT_EQ(x[4], 10);  // input untouched
  }
  {
    SCOPED_TRACE("tau 1: forward then backward");
    double x[] = {0, 0, 1, 1, 1}, w[5], y[5];
    rc(4, x, w, 1.0, 1.0, 1, 1);
    EXPECT_DOUBLE_EQ(w[2], 1.0 / 3);
    EXPECT_DOUBLE_EQ(w[3], 7.0 / 9);
    EXPECT_DOUBLE_EQ(w[4], 25.0 / 27);
    rc(4, w, y, 1.0, 1.0, 1, -1);
    EXPECT_DOUBLE_EQ(y[1], 242.0 / 729);
    EXPECT_DOUBLE_EQ(y[2], 161.0 / 243);
    EXPECT_DOUBLE_EQ(y[3], 71.0 / 81);
    EXPECT_EQ(y[4], w[4]);  // the start of a backward pass never changes
  }
}

TEST(Rc, ConstantSeriesPassesUnchanged) {
  for (int dir : {1, -1}) {
    for (double tau : {0.5, 3.0, 1e6}) {
      double y[101];
      for (double& v : y) v = 12.5;
      rc(100, y, y, tau, 1.0, 3, dir);
      for (int k = 1; k <= 100; ++k) ASSERT_EQ(y[k], 12.5) << "tau=" << tau << " dir=" << dir;
    }
  }
}

// The filter as plainly written: the whole copy first, then each pass in
// place with its start value read back from the series.
void plain_rc(int n, const double* x, double* y, double tau, double dt, int npass, int dir) {
  const double h = dt / (2 * tau);
  const double a = h / (1 + h);
  const double b = (1 - h) / (1 + h);
  if (n < 1) return;
  for (int k = 1; k <= n; ++k) y[k] = x[k];
  const int s = dir == 1 ? 1 : n;
  const int d = dir == 1 ? 1 : -1;
  for (int pass = 0; pass < npass; ++pass) {
    double p = y[s];
    double q = y[s];
    for (int j = 1, k = s + d; j < n; ++j, k += d) {
      const double v = y[k];
      y[k] = a * (p + v) + b * q;
      p = v;
      q = y[k];
    }
  }
}

TEST(Rc, BitForBitThePlainlyWrittenFilter) {
  // Noisy series of several lengths, both directions, zero to three passes,
  // into another series and in place: every value the same bits.
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 3.0);
  for (int n : {1, 2, 3, 17, 1000}) {
    std::vector<double> x(static_cast<std::size_t>(n) + 1);
    for (double& v : x) v = noise(rng);
    for (int dir : {1, -1}) {
      for (int npass : {0, 1, 2, 3}) {
        for (double tau : {0.7, 100.0}) {
          std::vector<double> want(x.size(), -7.0), apart(x.size(), -7.0), in_place = x;
          plain_rc(n, x.data(), want.data(), tau, 1.0, npass, dir);
          rc(n, x.data(), apart.data(), tau, 1.0, npass, dir);
          rc(n, in_place.data(), in_place.data(), tau, 1.0, npass, dir);
          for (int k = 1; k <= n; ++k) {
            ASSERT_EQ(apart[k], want[k])
                << n << " " << dir << " " << npass << " " << tau << " " << k;
            ASSERT_EQ(in_place[k], want[k]) << n << " " << dir << " " << npass << " " << tau;
          }
          EXPECT_EQ(apart[0], -7.0);  // element 0 stays unused
        }
      }
    }
  }
}

TEST(Rc, SideBySideIsEachSeriesOnItsOwn) {
  // Any count of series (the merge has six; the rest take other steps), of
  // several lengths, both directions: every value the bits of rc's own pass.
  std::mt19937_64 rng(11);
  std::normal_distribution<double> noise(0.0, 3.0);
  for (std::size_t m : {1, 2, 3, 6, 7, 9}) {
    for (int n : {0, 1, 2, 3, 17, 1000}) {
      for (int dir : {1, -1}) {
        for (double tau : {0.7, 100.0}) {
          std::vector<std::vector<double>> want(m), got(m);
          std::vector<double*> series;
          for (std::size_t j = 0; j < m; ++j) {
            want[j].resize(static_cast<std::size_t>(n) + 1);
            for (double& v : want[j]) v = noise(rng);
            got[j] = want[j];
            rc(n, want[j].data(), want[j].data(), tau, 1.0, 1, dir);
            series.push_back(got[j].data());
          }
          rc_side_by_side(n, series, tau, 1.0, dir);
          for (std::size_t j = 0; j < m; ++j)
            ASSERT_EQ(got[j], want[j]) << m << " series, " << n << " values, dir " << dir
                                       << ", tau " << tau << ", series " << j;
        }
      }
    }
  }
}

// NaNs of either sign, infinities, subnormals and signed zeros among the
// values: the series side by side keep every bit of each series' own pass,
// and a NaN stays a NaN. Which of two NaNs an operation keeps is the
// compiler's choice of operand order, not the source's: a build with the
// sanitizers keeps the other one in rc's own pass, so the sign of a NaN is
// not held here.
TEST(Rc, SideBySideKeepsTheBitsOfOddValues) {
  const double odd[] = {nan,
                        -nan,
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        4.9e-324,
                        -0.0,
                        1e308};
  std::mt19937_64 rng(5);
  std::normal_distribution<double> noise(0.0, 3.0);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(odd) - 1);
  std::bernoulli_distribution rare(0.05);
  for (std::size_t m : {2, 6, 7}) {
    for (int dir : {1, -1}) {
      const int n = 400;
      std::vector<std::vector<double>> want(m), got(m);
      std::vector<double*> series;
      for (std::size_t j = 0; j < m; ++j) {
        want[j].resize(n + 1);
        for (double& v : want[j]) v = rare(rng) ? odd[pick(rng)] : noise(rng);
        got[j] = want[j];
        rc(n, want[j].data(), want[j].data(), 0.7, 1.0, 1, dir);
        series.push_back(got[j].data());
      }
      rc_side_by_side(n, series, 0.7, 1.0, dir);
      for (std::size_t j = 0; j < m; ++j)
        for (int k = 1; k <= n; ++k) {
          if (std::isnan(want[j][k]) && std::isnan(got[j][k])) continue;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(got[j][k]),
                    std::bit_cast<std::uint64_t>(want[j][k]))
              << m << " series, dir " << dir << ", series " << j << ", value " << k;
        }
    }
  }
}

TEST(Rc, DegenerateCounts) {
  double x[] = {0, 5, 6}, y[] = {0, -1, -1};
  rc(1, x, y, 2.0, 1.0, 1, 1);
  EXPECT_EQ(y[1], 5);
  EXPECT_EQ(y[2], -1);  // n = 1: nothing beyond the copy
  double z[] = {0, -1, -1};
  rc(0, x, z, 2.0, 1.0, 1, 1);
  EXPECT_EQ(z[1], -1);  // n < 1: nothing copied
  double u[] = {0, 0, 0};
  rc(2, x, u, 2.0, 1.0, 0, 1);
  EXPECT_EQ(u[1], 5);  // no pass: a plain copy
  EXPECT_EQ(u[2], 6);
}

}  // namespace
}  // namespace nb
