// tests/merge_channels_test.cc: the shared-search look-up of a record's six channels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "merge/run.h"
#include "numerics/rlin.h"

namespace nb {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A small deterministic generator: the same tables on every run.
struct lcg {
  std::uint64_t s;
  double next(double lo, double hi) {
    s = s * 6364136223846793005u + 1442695040888963407u;
    return lo + (hi - lo) * static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// Tables of every shape the merge meets: increasing, with repeated abscissae,
// with a NaN abscissa, headings on both sides of the seam; queries at the
// entries, between them, outside the table and NaN.
TEST(Rlin6, SameBitsAsSixPlainLookups) {
  lcg g{12345};
  for (int m : {1, 2, 3, 4, 5, 7, 8, 16, 31, 100, 1000}) {
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<double> xa(m + 1), ya[6];
      for (auto& y : ya) y.assign(m + 1, 0);
      double t = 10;
      for (int k = 1; k <= m; ++k) {
        // shape 1 repeats every fourth abscissa; shape 2 has a NaN inside.
        if (!(shape == 1 && k % 4 == 0)) t += g.next(0.001, 0.01);
        xa[k] = (shape == 2 && k == (m + 1) / 2 && m > 2) ? nan : t;
        for (int c = 0; c < 5; ++c) ya[c][k] = g.next(-100, 100);
        ya[5][k] = g.next(-180, 180);
      }
      const double* const ys[6] = {ya[0].data(), ya[1].data(), ya[2].data(),
                                   ya[3].data(), ya[4].data(), ya[5].data()};
      std::vector<double> queries = {nan, 9.0, t + 1};
      for (int k = 1; k <= m; ++k) {
        queries.push_back(xa[k]);
        queries.push_back(xa[k] + 0.0005);
      }
      for (double x : queries) {
        double out[6];
        rlin6(x, xa.data(), ys, m, out);
        for (int c = 0; c < 6; ++c) {
          const double want = rlin(x, xa.data(), ys[c], c == 5 ? -m : m);
          ASSERT_EQ(bits(out[c]), bits(want))
              << "m=" << m << " shape=" << shape << " x=" << x << " channel " << c + 2;
        }
      }
    }
  }
}

}  // namespace
}  // namespace nb
