// tests/tools_test.cc: navblend-batch and navblend-plot, run as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"

namespace nb::test {
namespace {

namespace fs = std::filesystem;

const std::string source_dir = NAVBLEND_SOURCE_DIR;
const std::string batch_tool = source_dir + "/tools/navblend-batch";
const std::string plot_tool = source_dir + "/tools/navblend-plot";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

int count_of(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const auto& l : lines) n += l == line;
  return n;
}

void write_program(const std::string& path, std::string_view text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// The example journey with the reviewed results of its merge.
const std::string examples = source_dir + "/examples";

// ---------------------------------------------------------------------------
// navblend-batch

// Stands in for navblend: reads the dialogue, does what its first line says
// and leaves what it read in ran.txt of the directory it ran in.
constexpr std::string_view stand_in = R"sh(#!/bin/sh
IFS= read -r what; IFS= read -r second; IFS= read -r third
printf '%s|%s|%s\n' "$what" "$second" "$third" > ran.txt
case $what in
  ok) echo merged ;;
  open)
    echo "The value of the STATUS specifier in an OPEN statement does not match the file status (unit=10)." >&2
    echo " Error occurs at or near line 3 of main" >&2
    exit 8 ;;
  few) echo "*** too few egi pts" >&2; exit 1 ;;
  quiet) echo " *** time inversion" >&2 ;;
  crash) kill -SEGV $$ ;;
esac
)sh";

class Batch : public testing::Test {
 protected:
  void SetUp() override { write_program(program(), stand_in); }
  std::string program() const { return work.file("stand-in"); }
  void flight(const std::string& dir, std::string_view what,
              const char* dialogue = "dialogue.txt") {
    fs::create_directories(work.file(dir));
    write_file(work.file(dir) + "/" + dialogue, std::string(what) + "\negi log\n0 0 T 30\n");
  }
  run_result batch(std::vector<std::string> args, std::string_view input = {}) {
    return run_program(batch_tool, args, work.path(), input);
  }
  scratch_dir work;
};

TEST_F(Batch, ReportsEveryFlightAndFailsWhenAnyFails) {
  struct row {
    const char* dir;
    const char* what;  // the stand-in's behaviour; nullptr: no dialogue file
    const char* want;
  };
  const row rows[] = {
      {"plain", "ok", "ok        0  plain"},
      {"with blank", "ok", "ok        0  with blank"},
      {"-dash", "ok", "ok        0  -dash"},
      {"open", "open",
       "FAILED    8  open  The value of the STATUS specifier in an OPEN "
       "statement does not match the file status (unit=10)."},
      {"few", "few", "FAILED    1  few  *** too few egi pts"},
      // Exit status 0 with a message is still a failed merge.
      {"quiet", "quiet", "FAILED    0  quiet  *** time inversion"},
      {"crash", "crash", "FAILED  139  crash  killed by signal 11"},
      {"no dialogue", nullptr, "FAILED    -  no dialogue  no dialogue.txt"},
  };
  std::vector<std::string> args = {"-j", "3", "-p", program()};
  for (const auto& r : rows) {
    if (r.what != nullptr)
      flight(r.dir, r.what);
    else
      fs::create_directories(work.file(r.dir));
    args.push_back(r.dir);
  }
  args.push_back("missing");

  run_result res = batch(args);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "");
  auto lines = lines_of(res.out);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.dir);
    EXPECT_EQ(count_of(lines, r.want), 1) << res.out;
  }
  EXPECT_EQ(count_of(lines, "FAILED    -  missing  no such directory"), 1);
  ASSERT_EQ(lines.size(), std::size(rows) + 2);
  EXPECT_EQ(lines.back(), "flights: 9, ok: 3, failed: 6");

  // Each merge ran inside its own directory with the dialogue on its input,
  // and left its console there.
  for (const char* dir : {"plain", "with blank", "-dash"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(read_file(work.file(dir) + "/ran.txt"), "ok|egi log|0 0 T 30\n");
    EXPECT_EQ(read_file(work.file(dir) + "/navblend.out"), "merged\n");
    EXPECT_EQ(read_file(work.file(dir) + "/navblend.err"), "");
  }
  EXPECT_EQ(read_file(work.file("open") + "/navblend.err"),
            "The value of the STATUS specifier in an OPEN statement does not "
            "match the file status (unit=10).\n Error occurs at or near line 3 "
            "of main\n");
}

TEST_F(Batch, ExitStatusSaysWhetherEveryFlightMerged) {
  flight("a", "ok");
  flight("b", "ok");
  flight("c", "ok", "flight.txt");
  flight("bad", "few");
  struct row {
    const char* name;
    std::vector<std::string> args;  // after -p PROGRAM
    const char* input;
    int status;
    const char* last;  // last line of standard output
  };
  const row rows[] = {
      {"all merged", {"a", "b"}, "", 0, "flights: 2, ok: 2, failed: 0"},
      {"one job", {"-j", "1", "a", "bad"}, "", 1, "flights: 2, ok: 1, failed: 1"},
      {"other dialogue name", {"-d", "flight.txt", "c"}, "", 0, "flights: 1, ok: 1, failed: 0"},
      {"names from input", {"-"}, "a\n\nb\n", 0, "flights: 2, ok: 2, failed: 0"},
      {"no names in input", {"-"}, "", 1, "flights: 0, ok: 0, failed: 0"},
      {"no directories", {}, "", 2, nullptr},
      {"zero jobs", {"-j", "0", "a"}, "", 2, nullptr},
      {"jobs not a number", {"-j", "x", "a"}, "", 2, nullptr},
      {"unknown option", {"-q", "a"}, "", 2, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = {"-p", program()};
    args.insert(args.end(), r.args.begin(), r.args.end());
    run_result res = batch(args, r.input);
    EXPECT_EQ(res.status, r.status) << res.out << res.err;
    if (r.last == nullptr) {
      EXPECT_EQ(res.out, "");
      EXPECT_NE(res.err, "");
      continue;
    }
    auto lines = lines_of(res.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), r.last);
  }
}

TEST_F(Batch, RefusesAProgramItCannotRun) {
  flight("a", "ok");
  for (const char* p : {"no-such-program", "./a"}) {
    SCOPED_TRACE(p);
    run_result res = batch({"-p", p, "a"});
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(res.out, "");
    EXPECT_NE(res.err, "");
  }
}

// Each flight waits until all three have started, so they only succeed when
// they run at the same time; a serial batch gives up after half a minute.
TEST_F(Batch, RunsFlightsAtTheSameTime) {
  write_program(program(), R"sh(#!/bin/sh
touch ../started.$$
n=0
while [ "$(ls .. | grep -c '^started\.')" -lt 3 ]; do
  n=$((n + 1))
  [ $n -le 300 ] || exit 3
  sleep 0.1
done
)sh");
  for (const char* d : {"a", "b", "c"}) flight(d, "ok");
  run_result res = batch({"-j", "3", "-p", program(), "a", "b", "c"});
  EXPECT_EQ(res.status, 0) << res.out;
  EXPECT_EQ(lines_of(res.out).back(), "flights: 3, ok: 3, failed: 0");
}

// Three copies of the example journey, the third naming an OXTS log that is
// not there: the two others merge exactly as a run by hand does.
TEST(BatchOfExamples, MergesTheGoodFlightsAndReportsTheBadOne) {
  scratch_dir work;
  for (const char* d : {"one", "two", "three"}) copy_example(work.file(d));
  std::string dialogue = read_file(work.file("three") + "/dialogue.txt");
  std::string broken = lines_of(dialogue)[0] + "\nno-such-oxts.txt\n";
  broken += dialogue.substr(dialogue.find('\n', dialogue.find('\n') + 1) + 1);
  write_file(work.file("three") + "/dialogue.txt", broken);

  run_result res =
      run_program(batch_tool, {"-p", NAVBLEND_BIN, "one", "two", "three"}, work.path(), "");
  EXPECT_EQ(res.status, 1);
  auto lines = lines_of(res.out);
  EXPECT_EQ(count_of(lines, "ok        0  one"), 1) << res.out;
  EXPECT_EQ(count_of(lines, "ok        0  two"), 1) << res.out;
  EXPECT_EQ(count_of(lines,
                     "FAILED    8  three  The value of the STATUS specifier in "
                     "an OPEN statement does not match the file status (unit=10)."),
            1)
      << res.out;
  EXPECT_EQ(lines.back(), "flights: 3, ok: 2, failed: 1");
  for (const char* d : {"one", "two"}) {
    SCOPED_TRACE(d);
    for (const char* f : {"navblend.dif", "navblend.coo"}) {
      EXPECT_EQ(read_file(work.file(d) + "/" + f), read_file(examples + "/expected/" + f)) << f;
    }
  }
}

// ---------------------------------------------------------------------------
// navblend-plot

bool have_gnuplot() {
  return run_program("/bin/sh", {"-c", "command -v gnuplot"}, ".", "").status == 0;
}

// Width and height from a PNG's header, or {0, 0} when it is not a PNG.
std::pair<unsigned, unsigned> png_size(const std::string& png) {
  constexpr std::string_view magic = "\x89PNG\r\n\x1a\n";
  if (png.size() < 24 || png.compare(0, 8, magic) != 0 || png.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be32 = [&png](std::size_t at) {
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(png[at + k]);
    return v;
  };
  return {be32(16), be32(20)};
}

class Plot : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  }
  run_result plot(std::vector<std::string> args) {
    return run_program(plot_tool, args, work.path(), "");
  }
  scratch_dir work;
};

TEST_F(Plot, DrawsTheExampleRun) {
  std::string run = work.file("run");
  copy_example(run);
  run_result merge = run_navblend(run, read_file(run + "/dialogue.txt"));
  ASSERT_EQ(merge.status, 0) << merge.err;
  auto dif = lines_of(read_file(run + "/navblend.dif"));
  auto coo = lines_of(read_file(run + "/navblend.coo"));

  run_result res = plot({"-s", "640,800", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  std::ostringstream want;
  want << "navblend-plot: wrote run/navblend.png: " << dif.size() << " differences, " << coo.size()
       << " draped records, ";
  EXPECT_EQ(res.out.rfind(want.str(), 0), 0u) << res.out;
  // Every draped record found its original, and every value was readable.
  std::ostringstream matched;
  matched << "(" << coo.size() << " matched), 0 unreadable values skipped\n";
  EXPECT_NE(res.out.find(matched.str()), std::string::npos) << res.out;

  std::string png = read_file(run + "/navblend.png");
  EXPECT_EQ(png_size(png), std::make_pair(640u, 800u));
  // Ten panels of points and lines; an empty frame is far smaller.
  EXPECT_GT(png.size(), 30000u);
}

// Result lines whose fields touch or cannot be read, an OXTS log with a
// title line, commas, a D exponent and a heading above 180, all with CR LF.
constexpr std::string_view dif_file =
    " 10.0000000   0.0000010    0.0000000     0.500   0.000   0.000  "
    "-15.000\r\n"
    " 10.0002778-180.0000000*************     0.500-NaN       0.000Inf      "
    "\r\n"
    " **********   0.0000014    0.0000112    -0.069  -0.310   0.193   "
    "-0.031\r\n";
constexpr std::string_view coo_file =
    " 10.0000000  51.5000000    3.7500000    99.500   0.750   2.500  "
    "175.000\r\n"
    " 10.0002778-180.0000000    4.0000000   100.500   1.000   2.000-NaN     "
    "\r\n"
    " 10.0005556  52.0000000*************   100.000   1.000   2.000 "
    "-170.000\r\n";
constexpr std::string_view oxts_file =
    "time lat lon alt v1 v2 heading\r\n"
    "10.0, 52.0, 4.0, 100.0, 1.0, 2.0, 190.0\r\n"
    "10.0002778 52.0 4.0 1.0D2 1.0 2.0 10.0\r\n"
    "10.0005556 52.0 4.0 100.0 1.0 2.0 -170.0\r\n";

TEST_F(Plot, ReadsResultsByColumnAndSkipsWhatCannotBeRead) {
  ASSERT_EQ(dif_file.size(), 3 * 73u);
  ASSERT_EQ(coo_file.size(), 3 * 73u);
  std::string run = work.file("run");
  fs::create_directories(run);
  write_file(run + "/navblend.dif", dif_file);
  write_file(run + "/navblend.coo", coo_file);
  write_file(run + "/oxts log.txt", oxts_file);
  write_file(run + "/dialogue.txt", "egi.txt\r\noxts log.txt   \r\n0 0 T 30\r\n");

  run_result res = plot({"-t", "tables", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "navblend-plot: wrote run/navblend.png: 3 differences, 3 draped "
            "records, 3 OXTS records (3 matched), 6 unreadable values skipped\n");
  EXPECT_EQ(res.err, "");
  EXPECT_NE(png_size(read_file(run + "/navblend.png")).first, 0u);

  struct table {
    const char* name;
    const char* want;
  };
  const table tables[] = {
      {"dif.dat",
       "10.0000000 0.0000010 0.0000000 0.500 0.000 0.000 -15.000\n"
       "10.0002778 -180.0000000 NaN 0.500 NaN 0.000 NaN\n"
       "NaN 0.0000014 0.0000112 -0.069 -0.310 0.193 -0.031\n"},
      // The title line is left out; the heading of 190 is lowered by a turn.
      {"oxts.dat",
       "10 52 4 100 1 2 -170\n"
       "10.0002778 52 4 100 1 2 10\n"
       "10.0005556 52 4 100 1 2 -170\n"},
      // Original minus draped; -170 - 175 = -345 is brought to 15, and a
      // value missing on either side stays missing.
      {"corr.dat",
       "10.0000000 0.5 0.25 0.5 0.25 -0.5 15\n"
       "10.0002778 232 0 -0.5 0 0 NaN\n"
       "10.0005556 0 NaN 0 0 0 0\n"},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(read_file(work.file("tables") + "/" + t.name), t.want);
  }
}

// Without the OXTS log a channel with no readable value has nothing at all
// to draw; the panel says so and the picture is still made.
TEST_F(Plot, DrawsAChannelWithoutAnyReadableValue) {
  write_file(work.file("navblend.dif"), dif_file);
  write_file(work.file("navblend.coo"), coo_file);
  run_result res = plot({"-o", "out.png"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "navblend-plot: no OXTS log: the original trajectory is left out\n");
  EXPECT_NE(png_size(read_file(work.file("out.png"))).first, 0u);
}

TEST_F(Plot, RefusesARunWithoutResults) {
  struct row {
    const char* name;
    const char* dif;  // nullptr: no file
    const char* coo;
    const char* err;
  };
  const row rows[] = {
      {"no results", nullptr, nullptr,
       "navblend-plot: no navblend.dif in .: run navblend there first\n"},
      {"no coordinates", "", nullptr,
       "navblend-plot: no navblend.coo in .: run navblend there first\n"},
      {"both empty", "", "",
       "navblend-plot: navblend.dif and navblend.coo in . are empty: nothing "
       "to plot\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scratch_dir run;
    if (r.dif != nullptr) write_file(run.file("navblend.dif"), r.dif);
    if (r.coo != nullptr) write_file(run.file("navblend.coo"), r.coo);
    run_result res = run_program(plot_tool, {"-x", "/nonexistent"}, run.path(), "");
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.err.find(r.err), std::string::npos) << res.err;
    EXPECT_FALSE(file_exists(run.file("navblend.png")));
  }
}

}  // namespace
}  // namespace nb::test
