// tests/load_test.cc: the largest journey a run accepts, in one run: maxn
// OXTS records and maxn - 1 accepted EGI records, smoothed and draped. It
// runs in every build, the sanitizer build included.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "merge/run.h"
#include "support/fixtures.h"
#include "support/whole_run.h"

namespace nb::test {
namespace {

// Constant channels: a constant difference series comes out of the
// smoothing as it went in, so every record of a file is known.
constexpr std::string_view oxts_values = " 0.5 0.25 100 1 -1 90\n";
constexpr std::string_view egi_values = " 0.4 0.2 0 0.5 -0.5 80 99\n";
constexpr std::string_view dif_tail =
    "   0.1000000    0.0500000     1.000   0.500  -0.500   10.000\n";
constexpr std::string_view coo_tail =
    "   0.4000000    0.2000000    99.000   0.500  -0.500   80.000\n";

// OXTS k at 10 h + 4k units; EGI: the first record one unit before, the
// accepted j at 10 h + 4j + 2 units, and one record after the span.
struct largest_journey {
  std::string oxts, egi, dif, coo;
  largest_journey() {
    constexpr long t0 = 100000000;
    oxts.reserve(34L * maxn);
    coo.reserve(73L * maxn);
    for (long k = 0; k < maxn; ++k) {
      journey::put_time(oxts, t0 + 4 * k);
      oxts += oxts_values;
      coo += ' ';
      journey::put_time(coo, t0 + 4 * k);
      coo += coo_tail;
    }
    egi = "9.9999999 0 0 0 0 0 0 0\n";
    egi.reserve(37L * maxn);
    dif.reserve(73L * maxn);
    for (long j = 0; j < maxn - 1; ++j) {
      journey::put_time(egi, t0 + 4 * j + 2);
      egi += egi_values;
      dif += ' ';
      journey::put_time(dif, t0 + 4 * j + 2);
      dif += dif_tail;
    }
    egi += "10.1000000 0 0 0 0 0 0 0\n";
  }
};

// A count in an I7 field.
std::string i7(long n) {
  std::string s = std::to_string(n);
  return std::string(7 - s.size(), ' ') + s;
}

TEST(Load, LargestAcceptedJourney) {
  if (maxn != 250000) GTEST_SKIP() << "the times are laid out for a capacity of 250000";
  largest_journey j;
  // 10 h + 4 (maxn - 1) units is 10.0999996 h at the default capacity. The
  // spacing lines depend on the last bits of 250000 times: not spelled out.
  // The run context is made once for the largest journey; nothing grows
  // with the logs beyond it, so the peak stays below 64 MiB.
  check_run({.name = "maxn OXTS records, maxn - 1 accepted EGI records",
             .oxts = std::move(j.oxts),
             .egi = std::move(j.egi),
             .dialogue = "egi.txt\noxts.txt\n0 0 F 25\n",
             .out_lines = {"read" + i7(maxn) + " oxts data, time interval:  10.0000  10.1000",
                           "number of egi data read in oxts time interval: " + i7(maxn - 1),
                           "Draped oxts recs output:" + i7(maxn) + " on navblend.coo"},
             .err = "",
             .status = 0,
             .dif = holding(std::move(j.dif)),
             .coo = holding(std::move(j.coo)),
             .peak_kib_below = 64 * 1024});
}

}  // namespace
}  // namespace nb::test
