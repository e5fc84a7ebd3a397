// tests/quality_test.cc: navblend --report after a merge: the points behind
// it, its figures on journeys of known offsets, noise and time shift, and
// the example against the result files read here.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/journey.h"
#include "support/json_reader.h"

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

// ---- Journeys of known offsets, noise and time shift -----------------------

constexpr double pi = 3.14159265358979323846;
// Where the journeys lie: the scale above holds there.
constexpr double lat0 = 52.005, lon0 = 4.356;

// A deterministic noise (splitmix64, Box-Muller): the same bytes everywhere.
class noise {
 public:
  explicit noise(std::uint64_t seed) : state_(seed) {}
  double gauss(double sd) {
    const double u1 = (static_cast<double>(next() >> 11) + 1) * 0x1p-53;
    const double u2 = static_cast<double>(next() >> 11) * 0x1p-53;
    return sd * std::sqrt(-2 * std::log(u1)) * std::cos(2 * pi * u2);
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

// A drive at 15 m/s: round a circle of 200 m (turning) or along one line
// (straight), with a gentle swell in height, roll and pitch. The EGI unit
// sees the truth at its time plus `shift` seconds, off by `bias` (north,
// east, up in metres; channels 5 and 6; heading in degrees) and its noise.
struct drive {
  const char* name;
  bool turning = true;
  double shift = 0;
  double bias[6] = {1.85, -0.6, 2.7, 0.05, -0.04, 0.3};
  double noise_m = 0.05;  // horizontal and vertical, metres
  double seconds = 600;
};

struct state {
  double n, e, u, c5, c6, heading;
};

state truth(const drive& d, double t) {
  constexpr double speed = 15, radius = 200;
  state s;
  if (d.turning) {
    const double w = speed / radius;
    s.n = radius * std::sin(w * t);
    s.e = radius * (1 - std::cos(w * t));
    s.heading = std::remainder(w * t * 180 / pi, 360.0);
  } else {
    s.n = speed * t * std::cos(pi / 6);
    s.e = speed * t * std::sin(pi / 6);
    s.heading = 30;
  }
  s.u = 10 + 2 * std::sin(t / 30);
  s.c5 = 0.5 * std::sin(t / 7);
  s.c6 = 0.3 * std::cos(t / 11);
  return s;
}

void put(std::string& line, double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  line += ' ';
  line.append(buf, r.ptr);
}

// One record: hours of day, then the state as the logs hold it.
std::string record(double t, const state& s, bool egi) {
  constexpr double start_h = 10;
  std::string line;
  put(line, start_h + t / 3600, 9);
  put(line, lat0 + s.n / north_per_deg, 9);
  put(line, lon0 + s.e / east_per_deg, 9);
  put(line, s.u, 3);
  put(line, s.c5, 4);
  put(line, s.c6, 4);
  put(line, s.heading, 3);
  if (egi) put(line, -99, 3);  // the altitude the dialogue does not take
  return line.substr(1) + "\n";
}

// The drive's logs and dialogue in dir: OXTS at 100 Hz, EGI at 1 Hz from a
// second before the OXTS log to a second after it, tau 10 records.
void write_drive(const drive& d, const std::string& dir) {
  std::string oxts, egi;
  for (long k = 0; k <= static_cast<long>(d.seconds * 100); ++k)
    oxts += record(static_cast<double>(k) / 100, truth(d, static_cast<double>(k) / 100), false);
  noise n(42);
  for (long k = -1; k <= static_cast<long>(d.seconds) + 1; ++k) {
    const double t = static_cast<double>(k);
    state s = truth(d, t + d.shift);
    double* v[6] = {&s.n, &s.e, &s.u, &s.c5, &s.c6, &s.heading};
    for (int c = 0; c < 6; ++c) *v[c] += d.bias[c];
    s.n += n.gauss(d.noise_m);
    s.e += n.gauss(d.noise_m);
    s.u += n.gauss(d.noise_m);
    s.heading = std::remainder(s.heading, 360.0);
    egi += record(t, s, true);
  }
  write_file(dir + "/oxts.txt", oxts);
  write_file(dir + "/egi.txt", egi);
  write_file(dir + "/dialogue.txt", "egi.txt\noxts.txt\n0 0 T 10\n");
}

// The drive merged, then reported as JSON.
json_value reported(const drive& d, const scratch_dir& dir, run_result& r) {
  write_drive(d, dir.path());
  const run_result merge = run_navblend(dir.path(), read_file(dir.file("dialogue.txt")));
  EXPECT_EQ(merge.status, 0) << merge.err;
  r = report(dir.path(), {"--format=json"});
  std::string error;
  const auto doc = read_json(r.out, &error);
  EXPECT_TRUE(doc.has_value()) << error << "\n" << r.out;
  return doc.value_or(json_value{});
}

// Before the merge the differences are the EGI unit's bias and noise; after
// it the bias is gone and the noise stays; the correction is the bias.
TEST(ReportFigures, OffsetsAndNoiseOfKnownDrives) {
  const drive drives[] = {
      {"turning", true},
      {"straight", false},
      {"turning, quiet EGI", true, 0, {-0.4, 3.2, -1.5, 0, 0, -1.2}, 0.005},
  };
  for (const drive& d : drives) {
    SCOPED_TRACE(d.name);
    scratch_dir dir;
    run_result r;
    const json_value doc = reported(d, dir, r);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto& ch = doc["channels"].items;
    ASSERT_EQ(ch.size(), 6u);
    const double n = doc["records"]["egi"].number;
    EXPECT_EQ(n, d.seconds + 1);  // EGI records inside the OXTS span
    for (int c = 0; c < 6; ++c) {
      SCOPED_TRACE(ch[static_cast<std::size_t>(c)]["name"].text);
      const json_value& x = ch[static_cast<std::size_t>(c)];
      const double sd = c < 3 ? d.noise_m : 0;
      // Four standard errors, and the last decimal the logs hold.
      const double slack = 4 * sd / std::sqrt(n) + (c < 3 ? 2e-3 : 2e-4);
      EXPECT_NEAR(x["before"]["mean"].number, -d.bias[c], slack);
      EXPECT_NEAR(x["before"]["sd"].number, sd, 0.15 * sd + 1e-3);
      EXPECT_NEAR(x["after"]["mean"].number, 0, slack);
      EXPECT_LT(x["after"]["rms"].number, 1.1 * sd + 2e-3);
      EXPECT_NEAR(x["correction"]["rms"].number, std::fabs(d.bias[c]), 2 * slack);
    }
  }
}

// The time offset: found to within 10 ms on a turning track, with its
// cause named near whole seconds; undetermined on a straight one, where
// the shift is one more position bias.
TEST(ReportFigures, TimeOffsetBetweenTheLogs) {
  struct offset_case {
    drive d;
    bool determined;
    const char* note;  // in the offset's note; "" for none
    int status;        // 1: the report warns
  };
  const offset_case cases[] = {
      {{"turning, in step", true, 0}, true, "", 0},
      {{"turning, 20 ms of latency", true, 0.020}, true, "", 0},
      {{"turning, EGI 0.35 s early", true, -0.35}, true, "", 0},
      {{"turning, GPS time against UTC", true, 18}, true, "18 leap seconds", 1},
      {{"turning, 7 s off", true, -7}, true, "whole seconds", 1},
      {{"straight, 0.3 s", false, 0.3}, false, "one direction", 0},
  };
  for (const offset_case& c : cases) {
    SCOPED_TRACE(c.d.name);
    scratch_dir dir;
    run_result r;
    const json_value doc = reported(c.d, dir, r);
    EXPECT_EQ(r.status, c.status) << r.err;
    const json_value& o = doc["time_offset"];
    EXPECT_EQ(o["determined"].boolean, c.determined);
    if (c.determined) {
      EXPECT_NEAR(o["seconds"].number, c.d.shift, 0.010);
      EXPECT_LT(o["sigma_s"].number, 0.010);
    }
    if (std::string_view(c.note).empty()) {
      EXPECT_EQ(o["note"].text, "");
    } else {
      EXPECT_NE(o["note"].text.find(c.note), std::string::npos) << o["note"].text;
    }
    EXPECT_EQ(doc["warnings"].items.size(), c.status == 1 ? 1u : 0u);
  }
}

// ---- The example against its result files ----------------------------------

struct moments {
  double mean = 0, sd = 0, rms = 0, largest = 0;
};

moments moments_of(const std::vector<double>& v) {
  moments m;
  for (double x : v) {
    m.mean += x;
    m.rms += x * x;
    if (std::fabs(x) > std::fabs(m.largest)) m.largest = x;
  }
  const auto n = static_cast<double>(v.size());
  m.mean /= n;
  m.rms = std::sqrt(m.rms / n);
  for (double x : v) m.sd += (x - m.mean) * (x - m.mean);
  m.sd = std::sqrt(m.sd / n);
  return m;
}

// The record of `records` whose time is t, to the seven decimals of a file.
const std::vector<double>& at_time(const std::vector<std::vector<double>>& records, double t) {
  for (const auto& r : records)
    if (std::fabs(r[0] - t) < 6e-8) return r;
  ADD_FAILURE() << "no record at " << t;
  return records.front();
}

// Channel c of the track `records` at time t, on the line between the two
// records around it (headings the short way).
double track_at(const std::vector<std::vector<double>>& records, int c, double t) {
  std::size_t k = 1;
  while (k + 1 < records.size() && records[k][0] < t) ++k;
  const auto& a = records[k - 1];
  const auto& b = records[k];
  const double q = (t - a[0]) / (b[0] - a[0]);
  const double y0 = a[static_cast<std::size_t>(c)];
  const double step = c == 6 ? turn(b[6] - y0) : b[static_cast<std::size_t>(c)] - y0;
  return y0 + q * step;
}

// The figures of the example's report, worked out here from navblend.dif,
// navblend.coo and the logs, agree to what the files' decimals leave.
TEST(ReportFigures, ExampleAgreesWithTheResultFiles) {
  merged_example ex;
  const auto dif = records_of(read_file(ex.dir.file("navblend.dif")));
  const auto coo = records_of(read_file(ex.dir.file("navblend.coo")));
  const auto oxts = records_of(read_file(ex.dir.file("oxts.txt")));
  const auto egi = records_of(read_file(ex.dir.file("egi.txt")));
  const run_result r = report(ex.dir.path(), {"--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  const auto doc = read_json(r.out, &error);
  ASSERT_TRUE(doc.has_value()) << error;
  const auto& ch = (*doc)["channels"].items;
  ASSERT_EQ(ch.size(), 6u);
  EXPECT_EQ((*doc)["records"]["egi"].number, static_cast<double>(dif.size()));
  EXPECT_EQ((*doc)["records"]["corrected"].number, static_cast<double>(coo.size()));
  EXPECT_EQ(
      (*doc)["time_constant"]["seconds"].number,
      (*doc)["time_constant"]["records"].number * (*doc)["time_constant"]["egi_spacing_s"].number);
  const double scale[6] = {north_per_deg, east_per_deg, 1, 1, 1, 1};
  for (int c = 1; c <= 6; ++c) {
    const json_value& x = ch[static_cast<std::size_t>(c) - 1];
    SCOPED_TRACE(x["name"].text);
    const double k = scale[c - 1];
    // Half the last decimal of the channel's field, in the report's units.
    const double slack = (c <= 2 ? 0.5e-7 : 0.5e-3) * k * 1.01;
    std::vector<double> before, after, correction;
    for (const auto& d : dif) {
      before.push_back(d[static_cast<std::size_t>(c)] * k);
      const double e = at_time(egi, d[0])[static_cast<std::size_t>(c)];
      const double a = track_at(coo, c, d[0]) - e;
      after.push_back((c == 6 ? turn(a) : a) * k);
    }
    for (const auto& rec : coo) {
      const double v =
          rec[static_cast<std::size_t>(c)] - at_time(oxts, rec[0])[static_cast<std::size_t>(c)];
      correction.push_back((c == 6 ? turn(v) : v) * k);
    }
    const moments b = moments_of(before), a = moments_of(after), m = moments_of(correction);
    EXPECT_NEAR(x["before"]["mean"].number, b.mean, slack);
    EXPECT_NEAR(x["before"]["sd"].number, b.sd, slack);
    EXPECT_NEAR(x["before"]["rms"].number, b.rms, slack);
    EXPECT_NEAR(x["before"]["largest"].number, b.largest, slack);
    // The corrected track between two records carries both roundings.
    EXPECT_NEAR(x["after"]["mean"].number, a.mean, 2 * slack);
    EXPECT_NEAR(x["after"]["sd"].number, a.sd, 2 * slack);
    EXPECT_NEAR(x["after"]["rms"].number, a.rms, 2 * slack);
    EXPECT_NEAR(x["correction"]["rms"].number, m.rms, slack);
    EXPECT_NEAR(x["correction"]["largest"].number, m.largest, slack);
  }
}

// ---- The page ---------------------------------------------------------------

// A headless browser of its own profile, no network of its own.
run_result browse(const scratch_dir& dir, std::vector<std::string> args) {
  std::vector<std::string> all = {"--headless",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--hide-scrollbars",
                                  "--user-data-dir=" + dir.file("profile")};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(NAVBLEND_CHROMIUM, all, dir.path(), "");
}

// The page loads in a browser without a network, raises no error, and its
// charts hold every point: the EGI times in each channel's chart, every
// corrected record in the correction's, every OXTS record in the plan view
// (the example is short enough to keep them all). A screenshot shows them.
TEST(ReportPage, DrawsEveryPointInABrowser) {
  if (std::string_view(NAVBLEND_CHROMIUM).empty())
    GTEST_SKIP() << "chromium not found (Debian: apt-get install chromium)";
  merged_example ex;
  const run_result r = report(ex.dir.path(), {"--format=html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto coo = records_of(read_file(ex.dir.file("navblend.coo")));
  const auto dif = records_of(read_file(ex.dir.file("navblend.dif")));
  // Nothing is fetched: every script and style is inside the page.
  for (const char* outside : {"<script src", "<link", "@import"})
    EXPECT_EQ(r.out.find(outside), std::string::npos) << outside;
  write_file(ex.dir.file("report.html"), r.out);
  scratch_dir browser;
  const std::string page = "file://" + ex.dir.file("report.html");
  const run_result dom = browse(browser, {"--dump-dom", page});
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_NE(dom.out.find("<p id=\"errors\"></p>"), std::string::npos) << "an error on the page";
  const std::size_t at = dom.out.find("<p id=\"drawn\">");
  ASSERT_NE(at, std::string::npos) << "the charts were not drawn";
  const std::size_t from = at + std::string_view("<p id=\"drawn\">").size();
  std::string error;
  const auto drawn = read_json(dom.out.substr(from, dom.out.find('<', from) - from), &error);
  ASSERT_TRUE(drawn.has_value()) << error;
  for (const char* chart : {"ch0", "ch1", "ch2", "ch3"})
    EXPECT_EQ((*drawn)[chart].number, static_cast<double>(dif.size())) << chart;
  EXPECT_EQ((*drawn)["corr"].number, static_cast<double>(coo.size()));
  EXPECT_EQ((*drawn)["plan_coo"].number, static_cast<double>(coo.size()));
  EXPECT_EQ((*drawn)["plan_egi"].number, static_cast<double>(dif.size()));
  EXPECT_EQ((*drawn)["plan_oxts"].number, 10000);
  const run_result shot = browse(
      browser, {"--window-size=1300,2600", "--screenshot=" + browser.file("page.png"), page});
  ASSERT_EQ(shot.status, 0) << shot.err;
  // A blank page of this size compresses to a few kilobytes; the charts do not.
  EXPECT_GT(read_file(browser.file("page.png")).size(), 100000u);
}

// ---- When there is nothing to report -----------------------------------------

// ---- The merge's own warnings ----------------------------------------------

// What the merge mended as it read the logs, the report lists in the
// merge's words, line for line, in text and in JSON, and warns of.
TEST(ReportMends, ListsTheMergesWarningsInItsWords) {
  struct edit {
    const char* log;  // the example's log
    int line;         // its line, from 1
    const char* from;
    const char* to;  // the first `from` on or after the line's start replaced
  };
  const edit empty_latitude{"oxts.txt", 5, " 52.010954195 ", ",,"};
  const edit extra_values{"egi.txt", 3, "\n", " 7.5 8.5\n"};
  struct mend_case {
    const char* name;
    std::vector<edit> edits;
    const char* kinds;  // the mends' kinds, in order, separated by blanks
  };
  const mend_case cases[] = {
      {"as written", {}, ""},
      {"an empty OXTS latitude", {empty_latitude}, "empty_value"},
      {"extra values on an EGI record", {extra_values}, "extra_values"},
      {"both, the OXTS log's first", {extra_values, empty_latitude}, "empty_value extra_values"},
  };
  for (const mend_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    copy_example(dir.path());
    for (const edit& e : c.edits) {
      std::string text = read_file(dir.file(e.log));
      std::size_t at = 0;
      for (int k = 1; k < e.line; ++k) at = text.find('\n', at) + 1;
      at = text.find(e.from, at);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, std::string_view(e.from).size(), e.to);
      write_file(dir.file(e.log), text);
    }
    const run_result merge = run_navblend(dir.path(), read_file(dir.file("dialogue.txt")));
    EXPECT_EQ(merge.status, 0) << merge.err;
    // The merge's warnings after its name: "FILE:LINE:COLUMN: warning: ...".
    std::vector<std::string> said;
    for (const std::string& line : out_lines(merge.err))
      if (line.rfind("navblend: ", 0) == 0 && line.find(": warning: ") != std::string::npos)
        said.push_back(line.substr(10));

    const run_result text = report(dir.path(), {});
    const int status = *c.kinds == '\0' ? 0 : 1;
    EXPECT_EQ(text.status, status) << text.err;
    std::vector<std::string> listed;
    for (const std::string& line : out_lines(text.out))
      if (line.find(": warning: ") != std::string::npos) listed.push_back(line);
    EXPECT_EQ(listed, said);

    const run_result json = report(dir.path(), {"--format=json"});
    EXPECT_EQ(json.status, status) << json.err;
    std::string error;
    const auto doc = read_json(json.out, &error);
    ASSERT_TRUE(doc.has_value()) << error << "\n" << json.out;
    EXPECT_EQ((*doc)["status"].number, status);
    const auto& mends = (*doc)["mends"].items;
    ASSERT_EQ(mends.size(), said.size());
    std::string kinds;
    for (std::size_t k = 0; k < mends.size(); ++k) {
      const json_value& m = mends[k];
      if (k > 0) kinds += ' ';
      kinds += m["kind"].text;
      const std::string place = m["file"].text + ":" +
                                std::to_string(static_cast<long>(m["line"].number)) + ":" +
                                std::to_string(static_cast<long>(m["column"].number));
      EXPECT_EQ(place + ": warning: " + m["text"].text, said[k]);
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(ReportRefuses, WithoutTheResultsOfTheseLogs) {
  struct refusal_case {
    const char* name;
    const char* remove;             // a result file removed after the merge
    bool edit_coo;                  // one corrected record changed
    std::vector<std::string> args;  // besides --report and the dialogue
    int status;
    const char* err;  // in standard error
  };
  const refusal_case cases[] = {
      {"no navblend.coo", "navblend.coo", false, {}, 2, "cannot open navblend.coo"},
      {"no navblend.dif", "navblend.dif", false, {}, 2, "cannot open navblend.dif"},
      {"a corrected record of another merge",
       "",
       true,
       {},
       2,
       "navblend.coo:2: this record is not what the merge of these logs writes"},
      {"units not understood", "", false, {"--units", "deg;deg"}, 2, "--units takes"},
      {"six units", "", false, {"--units", "a,b,c,d,e,f"}, 2, "--units takes"},
      {"a format of neither", "", false, {"--format", "csv"}, 2, "--format takes text, json"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    merged_example ex;
    if (*c.remove != '\0') std::remove(ex.dir.file(c.remove).c_str());
    if (c.edit_coo) {
      std::string coo = read_file(ex.dir.file("navblend.coo"));
      const std::size_t second = coo.find('\n') + 1;
      coo[second + 20] = coo[second + 20] == '1' ? '2' : '1';  // a digit of channel 2
      write_file(ex.dir.file("navblend.coo"), coo);
    }
    const run_result r = report(ex.dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The merge takes no report options.
  scratch_dir dir;
  const run_result units =
      run_program(NAVBLEND_BIN, {"--units", "m,m,m", "dialogue.txt"}, dir.path(), "");
  EXPECT_EQ(units.status, 2);
  EXPECT_NE(units.err.find("--units goes with --report"), std::string::npos) << units.err;
}

}  // namespace
}  // namespace nb::test
