// tests/quality_test.cc: navblend --report after a merge: the points behind
// it, its figures on journeys of known offsets, noise and time shift, and
// the example against the result files read here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/journey.h"

namespace nb::test {
namespace {

// Metres per degree of latitude and of longitude on the WGS 84 ellipsoid at
// the example's centre, 52.005 degrees north (worked out aside).
constexpr double north_per_deg = 111267.448;
constexpr double east_per_deg = 68670.380;

// The numbers of a line split at blanks or commas.
std::vector<double> numbers_of(const std::string& line) {
  std::vector<double> v;
  const char* p = line.c_str();
  while (*p != '\0') {
    while (*p == ' ' || *p == ',' || *p == '\r') ++p;
    if (*p == '\0') break;
    char* end = nullptr;
    v.push_back(std::strtod(p, &end));
    if (end == p) return {};
    p = end;
  }
  return v;
}

// A difference of headings the short way round.
double turn(double d) { return std::remainder(d, 360.0); }

// The lines of standard output, which ends them with CR LF as RFC 4180
// asks of CSV.
std::vector<std::string> out_lines(const std::string& out) { return lines_of(from_dos(out)); }

std::vector<std::vector<double>> records_of(const std::string& text) {
  std::vector<std::vector<double>> r;
  for (const std::string& line : lines_of(text)) r.push_back(numbers_of(line));
  return r;
}

run_result report(const std::string& dir, std::vector<std::string> args,
                  const std::string& dialogue = "dialogue.txt") {
  args.insert(args.begin(), "--report");
  args.push_back(dialogue);
  return run_program(NAVBLEND_BIN, args, dir, "");
}

// The example merged in a scratch folder.
struct merged_example {
  scratch_dir dir;
  merged_example() {
    copy_example(dir.path());
    const run_result merge = run_navblend(dir.path(), read_file(dir.file("dialogue.txt")));
    EXPECT_EQ(merge.status, 0) << merge.err;
  }
};

// ---- The points: one row a corrected record ---------------------------------

// Each row is the corrected record of navblend.coo minus the OXTS record of
// its time, here from the files: in metres within what the seven decimals
// of a degree leave, and in the channels' own units with --units.
TEST(ReportPoints, ExampleRowsAreTheCorrectionOfEachRecord) {
  merged_example ex;
  const auto coo = records_of(read_file(ex.dir.file("navblend.coo")));
  const auto oxts = records_of(read_file(ex.dir.file("oxts.txt")));
  struct points_case {
    const char* name;
    std::vector<std::string> args;
    const char* header;
    double scale[3];  // file units to the row's
    double slack[3];  // half the last decimal of channels 2 to 4, in the row's units
  };
  const points_case cases[] = {
      {"metres",
       {"--format=points"},
       "time_h,north_m,east_m,up_m,ch5,ch6,heading_deg",
       {north_per_deg, east_per_deg, 1},
       {0.5e-7 * north_per_deg, 0.5e-7 * east_per_deg, 5e-4}},
      {"own units",
       {"--format", "points", "--units", "m,m,m,deg,deg"},
       "time_h,ch2,ch3,ch4,ch5,ch6,heading_deg",
       {1, 1, 1},
       {0.5e-7, 0.5e-7, 5e-4}},
  };
  for (const points_case& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = report(ex.dir.path(), c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = out_lines(r.out);
    ASSERT_EQ(lines.size(), coo.size() + 1);
    EXPECT_EQ(lines[0], c.header);
    // The OXTS records before the window are not corrected.
    std::size_t k = 0;
    while (k < oxts.size() && std::fabs(oxts[k][0] - coo[0][0]) > 5e-8) ++k;
    for (std::size_t m = 0; m < coo.size(); ++m, ++k) {
      const std::vector<double> row = numbers_of(lines[m + 1]);
      ASSERT_EQ(row.size(), 7u) << lines[m + 1];
      ASSERT_LT(k, oxts.size());
      EXPECT_NEAR(row[0], oxts[k][0], 1e-12) << "row " << m + 1;
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(row[ch + 1], (coo[m][ch + 1] - oxts[k][ch + 1]) * c.scale[ch],
                    c.slack[ch] * 1.001)
            << "row " << m + 1 << " channel " << ch + 2;
      for (int ch = 3; ch < 5; ++ch)
        EXPECT_NEAR(row[ch + 1], coo[m][ch + 1] - oxts[k][ch + 1], 5e-4 * 1.001)
            << "row " << m + 1 << " channel " << ch + 2;
      for (int ch = 5; ch < 6; ++ch)
        EXPECT_NEAR(row[ch + 1], turn(coo[m][ch + 1] - oxts[k][ch + 1]), 5e-4 * 1.001)
            << "row " << m + 1 << " channel " << ch + 2;
    }
  }
}

// The heading's correction is the short way round: the journey's headings
// cross the seam (OXTS 180 to EGI -178: the merge moved it by 2, not -358).
TEST(ReportPoints, HeadingCorrectionWrapsAtTheSeam) {
  scratch_dir dir;
  write_file(dir.file("oxts.txt"), journey::oxts);
  write_file(dir.file("egi.txt"), journey::egi);
  write_file(dir.file("dialogue.txt"), journey::dialogue);
  ASSERT_EQ(run_navblend(dir.path(), journey::dialogue).status, 0);
  const run_result r = report(dir.path(), {"--format=points", "--units=m,m,m"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = out_lines(r.out);
  ASSERT_EQ(lines.size(), 4u);
  // tau 0: each corrected record is the EGI record; OXTS minus EGI is 0.1,
  // 0.1, 1, 0.05, 0.05 in every record.
  const double want[3][7] = {{10.0, -0.1, -0.1, -1, -0.05, -0.05, 2},
                             {10.5, -0.1, -0.1, -1, -0.05, -0.05, 2},
                             {11.0, -0.1, -0.1, -1, -0.05, -0.05, 0}};
  for (int m = 0; m < 3; ++m) {
    const std::vector<double> row = numbers_of(lines[static_cast<std::size_t>(m) + 1]);
    ASSERT_EQ(row.size(), 7u);
    for (int c = 0; c < 7; ++c)
      EXPECT_NEAR(row[static_cast<std::size_t>(c)], want[m][c], 1e-12)
          << "record " << m + 1 << " value " << c + 1;
  }
}

}  // namespace
}  // namespace nb::test
