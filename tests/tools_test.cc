// tests/tools_test.cc: navblend-batch and navblend-plot, run as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Stands in for navblend: takes -C DIR, --check, --strict and a dialogue
// file as navblend does, does what the dialogue's first line says and
// leaves what it read in ran.txt of the directory it ran in (a check: in
// checked.txt), and strict.txt when it was given --strict.
constexpr std::string_view stand_in = R"sh(#!/bin/sh
check= strict=
while [ $# -gt 0 ]; do
  case $1 in
    -C) cd "$2" || exit 2; shift ;;
    --check) check=1 ;;
    --strict) strict=1; : > strict.txt ;;
    *) exec <"$1" ;;
  esac
  shift
done
IFS= read -r what; IFS= read -r second; IFS= read -r third
if [ -n "$check" ]; then
  printf '%s\n' "$what" > checked.txt
  case $what in
    warn)
      printf 'dialogue.txt:3: warning: one\r\negi log:7: warning: two\r\n'
      printf 'navblend --check: no errors, 2 warnings\r\n'
      exit 1 ;;
    bad)
      printf 'dialogue.txt:3: warning: first a warning\r\n'
      printf 'oxts.txt:5: error: the stop\r\noxts.txt:9: error: a later one\r\n'
      printf 'navblend --check: 2 errors, 1 warning\r\n'
      exit 2 ;;
    nodialogue) echo "navblend: cannot open the dialogue file x: No such file" >&2; exit 2 ;;
    ckcrash) kill -SEGV $$ ;;
  esac
  printf 'navblend --check: no errors, no warnings\r\n'
  exit 0
fi
printf '%s|%s|%s\n' "$what" "$second" "$third" > ran.txt
case $what in
  ok) echo merged ;;
  open)
    echo "The value of the STATUS specifier in an OPEN statement does not match the file status (unit=10)." >&2
    echo " Error occurs at or near line 3 of main" >&2
    exit 8 ;;
  where)
    printf 'Invalid decimal character x was detected (unit=10).\r\n Error occurs at or near line 9 of x\r\n' >&2
    printf 'navblend: oxts.txt:7:3: this record\r\n' >&2
    exit 4 ;;
  warned)
    printf 'navblend: oxts.txt:2:7: warning: 1 empty value read as 0\r\n' >&2
    printf 'navblend: egi.txt:4:1: warning: the last record holds only 3 of 8 values\r\n' >&2
    printf 'navblend: the results are likely wrong; navblend --check tells why\r\n' >&2
    [ -z "$strict" ] || exit 3 ;;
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
      // The last line that says where, not the report's first.
      {"where", "where", "FAILED    4  where  navblend: oxts.txt:7:3: this record"},
      // Run with --strict: warnings fail the flight, shown by the last of them.
      {"warned", "warned",
       "FAILED    3  warned  navblend: egi.txt:4:1: warning: the last record holds only 3 of 8 "
       "values"},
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
  EXPECT_EQ(lines.back(), "flights: 11, ok: 3, failed: 8");
  EXPECT_TRUE(file_exists(work.file("plain") + "/strict.txt"));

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

// getopts alone says "Illegal option --" of a long option: each refusal
// names the option.
TEST_F(Batch, NamesTheOptionItCannotTake) {
  flight("a", "ok");
  struct row {
    std::vector<std::string> args;
    const char* err;  // the first line of standard error
  };
  const row rows[] = {
      {{"--bogus", "a"}, "navblend-batch: unknown option --bogus"},
      {{"a", "--jobs=2"}, "navblend-batch: unknown option --jobs=2"},
      {{"-q", "a"}, "navblend-batch: unknown option -q"},
      {{"-j"}, "navblend-batch: -j needs a value"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.err);
    run_result res = batch(r.args);
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(res.out, "");
    ASSERT_FALSE(lines_of(res.err).empty());
    EXPECT_EQ(lines_of(res.err)[0], r.err);
    EXPECT_NE(res.err.find("Usage: navblend-batch"), std::string::npos) << res.err;
  }
  // A value that looks like a long option is a value, not an option.
  flight("b", "ok", "--flight.txt");
  run_result res = batch({"-p", program(), "-d", "--flight.txt", "b"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_TRUE(file_exists(work.file("b") + "/ran.txt"));
  EXPECT_FALSE(file_exists(work.file("a") + "/ran.txt"));
}

// Without -p the batch runs the navblend beside it, else the build of the
// source tree it sits in (the README's commands on a fresh clone), else
// the one on the PATH.
TEST_F(Batch, FindsTheProgramBesideItInTheBuildOrOnThePath) {
  flight("a", "ok");
  struct row {
    const char* name;
    std::vector<const char*> programs;  // where stand-ins are put, under work/tree
    bool source_tree;                   // work/tree has a CMakeLists.txt
    const char* ran;                    // which stand-in ran, nullptr: none
  };
  const row rows[] = {
      {"beside", {"tools/navblend", "build/navblend", "path/navblend"}, true, "tools/navblend"},
      {"source tree", {"build/navblend", "path/navblend"}, true, "build/navblend"},
      {"path", {"path/navblend"}, true, "path/navblend"},
      // An installed tool in a folder that happens to have a build/ beside.
      {"not a source tree", {"build/navblend", "path/navblend"}, false, "path/navblend"},
      {"nowhere", {}, true, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string tree = work.file(std::string("tree-") + r.name);
    for (const char* d : {"tools", "build", "path"}) fs::create_directories(tree + "/" + d);
    fs::copy_file(batch_tool, tree + "/tools/navblend-batch");
    if (r.source_tree) write_file(tree + "/CMakeLists.txt", "");
    // Each stand-in leaves its own name in ran.txt's place.
    for (const char* p : r.programs)
      write_program(tree + "/" + p,
                    std::string(stand_in) + "echo " + p + " > \"$PWD/which.txt\"\n");
    std::remove((work.file("a") + "/which.txt").c_str());
    const run_result res = run_program("/bin/sh",
                                       {"-c", "PATH=\"$1\":/usr/bin:/bin exec \"$0\" a",
                                        tree + "/tools/navblend-batch", tree + "/path"},
                                       work.path(), "");
    if (r.ran == nullptr) {
      EXPECT_EQ(res.status, 2);
      EXPECT_EQ(res.err,
                "navblend-batch: navblend not found beside this tool, in build/ of its source "
                "tree or on the PATH; give it with -p\n");
      continue;
    }
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(read_file(work.file("a") + "/which.txt"), std::string(r.ran) + "\n");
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
// --check: an error keeps the flight from its merge and is its failure;
// warnings are shown, one line each before the verdict, and the flight merged.
TEST_F(Batch, ChecksEveryFlightBeforeItsMerge) {
  struct row {
    const char* dir;
    const char* what;  // the stand-in's behaviour
    bool merged;
    std::vector<std::string> want;  // the flight's lines, in order
  };
  const row rows[] = {
      {"good", "ok", true, {"ok        0  good"}},
      {"warned",
       "warn",
       true,
       {"warn      1  warned  dialogue.txt:3: warning: one",
        "warn      1  warned  egi log:7: warning: two", "ok        0  warned"}},
      {"bad", "bad", false, {"FAILED    2  bad  oxts.txt:5: error: the stop"}},
      {"nodialogue",
       "nodialogue",
       false,
       {"FAILED    2  nodialogue  navblend: cannot open the dialogue file x: No such file"}},
      {"ckcrash", "ckcrash", false, {"FAILED  139  ckcrash  check killed by signal 11"}},
      // A check without complaint does not make a failing merge pass.
      {"few", "few", true, {"FAILED    1  few  *** too few egi pts"}},
  };
  std::vector<std::string> args = {"-p", program(), "-j", "3", "--check"};
  for (const auto& r : rows) {
    flight(r.dir, r.what);
    args.push_back(r.dir);
  }

  const run_result res = batch(args);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "");
  const auto lines = lines_of(res.out);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.dir);
    // A flight's lines come together, in order.
    const auto at = std::find(lines.begin(), lines.end(), r.want.front());
    ASSERT_NE(at, lines.end()) << res.out;
    ASSERT_GE(lines.end() - at, std::ssize(r.want)) << res.out;
    EXPECT_TRUE(std::equal(r.want.begin(), r.want.end(), at)) << res.out;
    EXPECT_TRUE(file_exists(work.file(r.dir) + "/checked.txt"));
    EXPECT_EQ(file_exists(work.file(r.dir) + "/ran.txt"), r.merged);
    EXPECT_EQ(file_exists(work.file(r.dir) + "/navblend.out"), r.merged);
  }
  EXPECT_EQ(lines.size(), std::size(rows) + 3);
  EXPECT_EQ(lines.back(), "flights: 6, ok: 2, failed: 4");
  // The whole check stays beside the flight.
  EXPECT_EQ(read_file(work.file("bad") + "/navblend.check"),
            "dialogue.txt:3: warning: first a warning\r\noxts.txt:5: error: the stop\r\n"
            "oxts.txt:9: error: a later one\r\nnavblend --check: 2 errors, 1 warning\r\n");
}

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
  // The run's last "navblend:" line names the file and where it was looked for.
  EXPECT_EQ(count_of(lines,
                     "FAILED    8  three  navblend: unit 10, no-such-oxts.txt: no such file; "
                     "looked for in " +
                         fs::canonical(work.file("three")).string()),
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

// The same with --check and the real program: the flight without smoothing
// is warned of and merged, the one without its OXTS log is not merged.
TEST(BatchOfExamples, ChecksFirstAndMergesOnlyWhatTheCheckLetsThrough) {
  scratch_dir work;
  for (const char* d : {"good", "warned", "broken"}) copy_example(work.file(d));
  write_file(work.file("warned") + "/dialogue.txt", "egi.txt\noxts.txt\n0 0 T 0\n");
  write_file(work.file("broken") + "/dialogue.txt", "egi.txt\nno-such-oxts.txt\n0 0 T 10\n");

  run_result res = run_program(
      batch_tool, {"--check", "-p", NAVBLEND_BIN, "good", "warned", "broken"}, work.path(), "");
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "");
  const auto lines = lines_of(res.out);
  EXPECT_EQ(count_of(lines, "ok        0  good"), 1) << res.out;
  EXPECT_EQ(count_of(lines, "ok        0  warned"), 1) << res.out;
  std::vector<std::string> warned, broken;
  for (const auto& l : lines) {
    if (l.starts_with("warn      1  warned  dialogue.txt:3: warning: ")) warned.push_back(l);
    if (l.starts_with("FAILED    2  broken  dialogue.txt:2: error: ")) broken.push_back(l);
  }
  EXPECT_EQ(warned.size(), 1u) << res.out;
  ASSERT_EQ(broken.size(), 1u) << res.out;
  EXPECT_NE(broken[0].find("no-such-oxts.txt"), std::string::npos) << broken[0];
  EXPECT_EQ(lines.back(), "flights: 3, ok: 2, failed: 1");
  for (const char* f : {"navblend.dif", "navblend.coo"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(read_file(work.file("good") + "/" + f), read_file(examples + "/expected/" + f));
    EXPECT_TRUE(file_exists(work.file("warned") + "/" + f));
    EXPECT_FALSE(file_exists(work.file("broken") + "/" + f));
  }
  EXPECT_FALSE(file_exists(work.file("broken") + "/navblend.out"));
}

// With --report each merged flight gets one line of navblend's report: the
// example as it is, and with its EGI clock 7 s ahead, which the report
// finds and warns of; a flight that fails gets none.
TEST(BatchOfExamples, ReportsEachMergedFlightInOneLine) {
  scratch_dir work;
  for (const char* d : {"good", "late", "broken"}) copy_example(work.file(d));
  std::string late;
  for (const std::string& line : lines_of(read_file(work.file("good") + "/egi.txt"))) {
    const std::size_t blank = line.find(' ');
    char t[32];
    std::snprintf(t, sizeof t, "%.9f", std::stod(line.substr(0, blank)) + 7 / 3600.0);
    late += t + line.substr(blank) + "\n";
  }
  write_file(work.file("late") + "/egi.txt", late);
  write_file(work.file("broken") + "/dialogue.txt", "egi.txt\nno-such-oxts.txt\n0 0 T 10\n");

  const run_result res = run_program(
      batch_tool, {"--report", "-p", NAVBLEND_BIN, "good", "late", "broken"}, work.path(), "");
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "");
  const auto lines = lines_of(res.out);
  std::vector<std::string> good, late_lines, broken;
  for (const auto& l : lines) {
    if (l.starts_with("report    0  good  ")) good.push_back(l);
    if (l.starts_with("report    1  late  ")) late_lines.push_back(l);
    if (l.find("broken") != std::string::npos) broken.push_back(l);
  }
  // The example's figures, as its report gives them.
  ASSERT_EQ(good.size(), 1u) << res.out;
  EXPECT_EQ(good[0],
            "report    0  good  before 0.277 m across, 0.657 m up; after 0.030 m across, 0.109 m "
            "up; time offset -0.0003 s");
  ASSERT_EQ(late_lines.size(), 1u) << res.out;
  const std::size_t offset = late_lines[0].find("time offset ");
  ASSERT_NE(offset, std::string::npos) << late_lines[0];
  EXPECT_NEAR(std::stod(late_lines[0].substr(offset + 12)), -7, 0.01) << late_lines[0];
  EXPECT_NE(late_lines[0].find("; warning: the EGI times fit the OXTS track best shifted by -7 s"),
            std::string::npos)
      << late_lines[0];
  ASSERT_EQ(broken.size(), 1u) << res.out;
  EXPECT_TRUE(broken[0].starts_with("FAILED    8  broken  ")) << broken[0];
  EXPECT_EQ(lines.back(), "flights: 3, ok: 2, failed: 1");
  EXPECT_TRUE(file_exists(work.file("good") + "/navblend.report.json"));
}

// ---------------------------------------------------------------------------
// ---------------------------------------------------------------------------
// navblend-plot

bool on_path(const char* program) {
  return run_program("/bin/sh", {"-c", "command -v \"$0\"", program}, ".", "").status == 0;
}

// CI installs every tool the tests use, so there a missing one fails the
// test instead of hiding behind a skip.
bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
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

// The rows of a table that -t leaves, split at blanks.
std::vector<std::vector<std::string>> table(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& l : lines_of(read_file(path))) {
    std::vector<std::string> row;
    std::istringstream in(l);
    for (std::string v; in >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// A run directory for the tool; with -n it draws nothing and needs no gnuplot.
class PlotRun : public testing::Test {
 protected:
  // The merge's own reading of the dialogue comes from the navblend under test.
  run_result plot(std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", NAVBLEND_BIN});
    return run_program(plot_tool, args, work.path(), "");
  }
  // The example journey merged in work/run with the given parameter record.
  void merge_example(std::string_view params = "0.0 0.0 T 10.0") {
    copy_example(run);
    write_file(run + "/dialogue.txt", "egi.txt\noxts.txt\n" + std::string(params) + "\n");
    run_result merge = run_navblend(run, read_file(run + "/dialogue.txt"));
    ASSERT_EQ(merge.status, 0) << merge.err;
  }
  // Three differences one second apart and the draped records of their
  // times, all channels 0 unless given.
  void three_records(const double (&lat)[3], const double (&alt)[3], double dlat, double dlon,
                     const double (&heading)[3]) {
    std::string dif, coo;
    for (int k = 0; k < 3; ++k) {
      const double t = 10 + k / 3600.0;
      dif += result_line(t, dlat, dlon, 0.5, 0, 0, heading[k]);
      coo += result_line(t, lat[k], 4, alt[k], 0, 0, 0);
    }
    fs::create_directories(run);
    write_file(run + "/navblend.dif", dif);
    write_file(run + "/navblend.coo", coo);
  }
  scratch_dir work;
  std::string run = work.file("run");
};

// The tests that draw.
class Plot : public PlotRun {
 protected:
  void SetUp() override {
    if (on_path("gnuplot")) return;
    const char* why = "gnuplot is not installed (Debian: apt-get install gnuplot-nox)";
    if (in_ci()) FAIL() << why;
    GTEST_SKIP() << why;
  }
};

TEST_F(Plot, DrawsTheExampleRun) {
  merge_example();
  auto dif = lines_of(read_file(run + "/navblend.dif"));
  auto coo = lines_of(read_file(run + "/navblend.coo"));

  run_result res = plot({"-u", "deg,deg,m,deg,deg", "-t", "tables", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  // Every value was readable, and navblend's report gave the correction of
  // every draped record.
  std::ostringstream want;
  want << "navblend-plot: wrote run/navblend.png: " << dif.size() << " differences, " << coo.size()
       << " draped records, 10000 OXTS records, " << coo.size()
       << " corrections, 0 unreadable values skipped\n"
       << "navblend-plot: correction smoothed over 10 EGI records, about 10 s, as navblend "
          "--report gives it applied\n";
  EXPECT_EQ(res.out, want.str());

  std::string png = read_file(run + "/navblend.png");
  EXPECT_EQ(png_size(png), std::make_pair(1400u, 1000u));
  // Seven panels of points and lines; an empty frame is far smaller.
  EXPECT_GT(png.size(), 30000u);
  // Every difference is drawn, and the EGI position of each.
  EXPECT_EQ(table(work.file("tables/offsets.dat")).size(), dif.size());
  EXPECT_EQ(table(work.file("tables/plan_egi.dat")).size(), dif.size());
  // The correction beside each difference is the report's (draped minus
  // OXTS, in metres, its sign turned: OXTS minus draped, as the differences
  // are OXTS minus EGI) of the last draped record at or before the EGI time.
  const auto corr = table(work.file("tables/corr.dat"));
  ASSERT_EQ(corr.size(), coo.size());
  for (const auto& row : table(work.file("tables/offsets.dat"))) {
    ASSERT_EQ(row.size(), 13u);
    const double t = std::stod(row[0]);
    std::size_t k = 0;
    while (k + 1 < corr.size() && std::stod(corr[k + 1][0]) <= t) ++k;
    for (std::size_t c = 1; c <= 3; ++c)
      EXPECT_NEAR(std::stod(row[c + 6]), std::stod(corr[k][c]), 1e-6) << row[0];
  }
}

// The correction is navblend's report of the run: results that are not
// the merge of the dialogue's logs get none, and the tool says why.
TEST_F(Plot, TakesTheCorrectionFromTheReport) {
  struct row {
    const char* name;
    const char* params;    // the merge's parameter record
    const char* dialogue;  // the parameter record when the tool runs
    const char* verdict;   // the second line on standard output, or nullptr
    const char* warning;   // the start of the warning, or nullptr
  };
  const row rows[] = {
      {"the run's time constant", "0.0 0.0 T 10.0", "0.0 0.0 T 10.0",
       "correction smoothed over 10 EGI records, about 10 s, as navblend --report gives it "
       "applied",
       nullptr},
      {"no smoothing", "0.0 0.0 T 0", "0.0 0.0 T 0",
       "correction not smoothed (time constant 0), as navblend --report gives it applied", nullptr},
      {"a dialogue changed after the merge", "0.0 0.0 T 10.0", "0.0 0.0 T 9", nullptr,
       "the correction is left out: navblend gives no report of the run: no report: "
       "navblend.coo:1: this record is not what the merge of these logs writes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scratch_dir dir;
    run = dir.file("run");
    merge_example(r.params);
    write_file(run + "/dialogue.txt", std::string("egi.txt\noxts.txt\n") + r.dialogue + "\n");
    run_result res = plot({"-o", "out.png", run});
    ASSERT_EQ(res.status, 0) << res.err;
    auto out = lines_of(res.out);
    if (r.verdict != nullptr) {
      ASSERT_EQ(out.size(), 2u) << res.out;
      EXPECT_EQ(out[1], std::string("navblend-plot: ") + r.verdict);
      EXPECT_EQ(res.err, "");
      continue;
    }
    EXPECT_EQ(out.size(), 1u) << res.out;
    EXPECT_EQ(res.err.rfind(std::string("navblend-plot: ") + r.warning, 0), 0u) << res.err;
  }
}

// The fourth value of the parameter record, read as the merge reads it
// (navblend's report of a merge of that dialogue); -n: the tool says what
// it takes without drawing.
TEST_F(PlotRun, TakesTheTimeConstantFromTheDialogue) {
  struct row {
    const char* params;  // the dialogue from its third line on
    const char* tau;     // how the correction is described, or nullptr: none
  };
  const row rows[] = {
      {"0 0 T 30\r\n", "smoothed over 30 EGI records, about 30 s"},
      {"0, 0, .FALSE., 60\n", "smoothed over 60 EGI records, about 60 s"},
      {",,T,60\n", "smoothed over 60 EGI records, about 60 s"},
      {"2*,T,60\n", "smoothed over 60 EGI records, about 60 s"},
      {"2*0 T 1.5e1\n", "smoothed over 15 EGI records, about 15 s"},
      // Spread over lines, with a D exponent.
      {"0 0\r\nT\r\n\r\n3D1\r\n", "smoothed over 30 EGI records, about 30 s"},
      // A slash ends the record, and a null value keeps the start value 0.
      {"0 0 T /\n", "not smoothed (time constant 0)"},
      {"0 0 T,,\n", "not smoothed (time constant 0)"},
      {"0 0 T -5\n", "not smoothed (time constant -5)"},
      {"0 0 T x\n", nullptr},
      {"0 0 T\n", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.params);
    scratch_dir dir;
    run = dir.file("run");
    copy_example(run);
    const std::string dialogue = std::string("egi.txt\noxts.txt\n") + r.params;
    write_file(run + "/dialogue.txt", dialogue);
    const run_result merge = run_navblend(run, dialogue);
    EXPECT_EQ(merge.status == 0, r.tau != nullptr) << merge.err;
    run_result res =
        run_program(plot_tool, {"-p", NAVBLEND_BIN, "-n", "-o", "out.png", "run"}, dir.path(), "");
    if (r.tau == nullptr) {
      // The merge stopped at the dialogue: there are no results to draw.
      EXPECT_EQ(res.status, 1);
      EXPECT_NE(res.err.find("run navblend there first"), std::string::npos) << res.err;
      continue;
    }
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_FALSE(file_exists(dir.file("out.png"))) << "-n drew a picture";
    auto out = lines_of(res.out);
    ASSERT_EQ(out.size(), 2u) << res.out << res.err;
    EXPECT_EQ(out[1], std::string("navblend-plot: correction ") + r.tau +
                          ", as navblend --report gives it applied");
  }
}

// The logs and the time constant are the ones the merge takes, as navblend
// reads the dialogue: a blank name line sends the merge's prompt to a later
// line, and a dialogue with errors still gives what it holds.
TEST_F(PlotRun, TakesTheLogsAndTheTimeConstantTheMergeTakes) {
  const std::string read_all =
      "navblend-plot: drew nothing (-n): 97 differences, 9601 draped records, 10000 OXTS records, "
      "9601 corrections, 0 unreadable values skipped\n";
  const std::string applied =
      "navblend-plot: correction smoothed over 10 EGI records, about 10 s, as navblend --report "
      "gives it applied\n";
  struct row {
    const char* name;
    const char* dialogue;  // dialogue.txt when the tool runs; the merge ran the example's
    std::vector<std::string> args;
    std::string out;
    std::string err;             // the whole of standard error, or its start when it ends in "..."
    std::string oxts_copy = {};  // a name the OXTS log is copied to, or none
  };
  const row rows[] = {
      // The OXTS name line is blank: the merge asks for it and takes the
      // first line after the parameter record that is not blank.
      {"a blank name line",
       "egi.txt\n\n0.0 0.0 T 10.0\n\n  \noxts.txt\n",
       {},
       read_all + applied,
       ""},
      // Names the merge does not find: the check exits 2, and navblend
      // gives no report.
      {"logs that are gone",
       "gone egi.txt\ngone oxts.txt\n0 0 T 10\n",
       {},
       "navblend-plot: drew nothing (-n): 97 differences, 9601 draped records, 0 OXTS records, 0 "
       "corrections, 0 unreadable values skipped\n",
       "navblend-plot: cannot read the OXTS log run/gone oxts.txt: the original track is left "
       "out\n"
       "navblend-plot: cannot read the EGI log run/gone egi.txt: the plan view has no EGI "
       "positions\n"
       "navblend-plot: the correction is left out: navblend gives no report of the run: no "
       "report: cannot open gone oxts.txt\n"},
      // The document escapes them; the tool decodes them.
      {"quotes, a backslash and a tab in a name",
       "egi.txt\noxts \"1\"\\\t.txt\n0 0 T 10\n",
       {},
       read_all + applied,
       "",
       "oxts \"1\"\\\t.txt"},
      // -x and -g say what to draw; the report is of the dialogue's logs.
      {"logs that are gone, given with -x and -g",
       "gone egi.txt\ngone oxts.txt\n0 0 T 10\n",
       {"-x", "run/oxts.txt", "-g", "run/egi.txt"},
       "navblend-plot: drew nothing (-n): 97 differences, 9601 draped records, 10000 OXTS "
       "records, 0 corrections, 0 unreadable values skipped\n",
       "navblend-plot: the correction is left out: navblend gives no report of the run: no "
       "report: cannot open gone oxts.txt\n"},
      {"a dialogue navblend cannot open",
       nullptr,
       {"-d", "."},
       "navblend-plot: drew nothing (-n): 97 differences, 9601 draped records, 0 OXTS records, 0 "
       "corrections, 0 unreadable values skipped\n",
       "navblend-plot: navblend cannot read the dialogue .: navblend: the dialogue file . is a "
       "directory\n..."},
      {"a navblend that is not there",
       "egi.txt\noxts.txt\n0 0 T 10\n",
       {"-p", "/nonexistent"},
       "",
       "navblend-plot: /nonexistent is not an executable file\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scratch_dir dir;
    run = dir.file("run");
    copy_example(run);
    ASSERT_EQ(run_navblend(run, read_file(run + "/dialogue.txt")).status, 0);
    if (r.dialogue != nullptr) write_file(run + "/dialogue.txt", r.dialogue);
    if (!r.oxts_copy.empty()) fs::copy_file(run + "/oxts.txt", run + "/" + r.oxts_copy);
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"-n", "run"});
    args.insert(args.begin(), {"-p", NAVBLEND_BIN});
    const run_result res = run_program(plot_tool, args, dir.path(), "");
    EXPECT_EQ(res.status, r.out.empty() ? 1 : 0);
    EXPECT_EQ(res.out, r.out);
    if (r.err.ends_with("..."))
      EXPECT_TRUE(res.err.starts_with(r.err.substr(0, r.err.size() - 3))) << res.err;
    else
      EXPECT_EQ(res.err, r.err);
  }
}

// Without -p the tool runs the navblend beside it, as an install puts them,
// even when none is on the PATH.
TEST_F(PlotRun, RunsTheNavblendBesideIt) {
  merge_example();
  const std::string bin = work.file("bin");
  fs::create_directories(bin);
  fs::copy_file(plot_tool, bin + "/navblend-plot");
  fs::create_symlink(NAVBLEND_BIN, bin + "/navblend");
  const run_result res = run_program(
      "/bin/sh", {"-c", "PATH=/usr/bin:/bin exec \"$0\" -n run", bin + "/navblend-plot"},
      work.path(), "");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_NE(res.out.find("10000 OXTS records, 9601 corrections"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("smoothed over 10 EGI records, about 10 s, as navblend --report gives "
                         "it applied"),
            std::string::npos)
      << res.out;
}

// Results without their logs are still drawn: the differences alone, the
// correction left out with the report's reason.
TEST_F(Plot, DrawsTheDifferencesOfResultsWithoutTheirLogs) {
  three_records({52, 52, 52}, {0, 0, 0}, 0, 0, {0, 0, 0});
  write_file(run + "/dialogue.txt", "egi.txt\noxts.txt\n0 0\r\nT\r\n\r\n3D1\r\n");
  run_result res = plot({"-o", "out.png", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "navblend-plot: wrote out.png: 3 differences, 3 draped records, 0 OXTS records, 0 "
            "corrections, 0 unreadable values skipped\n");
  EXPECT_NE(res.err.find("navblend-plot: the correction is left out: navblend gives no report "
                         "of the run: no report: cannot open oxts.txt"),
            std::string::npos)
      << res.err;
  EXPECT_EQ(png_size(read_file(work.file("out.png"))), std::make_pair(1400u, 1000u));
}

// North = dlat * pi/180 * (M + h), east = dlon * pi/180 * (N + h) * cos lat,
// with the WGS84 radii M and N at the draped record's latitude: the values
// are those of 1e-5 degree from the ellipsoid's tables (M = 6335439.327 m
// and N = 6378137 m at the equator, 6367381.816 m and 6388838.290 m at 45
// degrees, 6383453.857 m and 6394209.174 m at 60).
TEST_F(Plot, ConvertsDifferencesToMetresWithTheLocalRadii) {
  three_records({0, 45, -60}, {0, 1000, 0}, 1e-5, 1e-5, {0, 0, 0});
  const double north[] = {1.105743, 1.111492, 1.114123};
  const double east[] = {1.113195, 0.788592, 0.558000};
  run_result res = plot({"-t", "geo", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  auto rows = table(work.file("geo/offsets.dat"));
  ASSERT_EQ(rows.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(rows[k].size(), 13u);
    EXPECT_NEAR(std::stod(rows[k][1]), north[k], 1.5e-6);
    EXPECT_NEAR(std::stod(rows[k][2]), east[k], 1.5e-6);
  }

  // Plane coordinates are drawn as they are.
  res = plot({"-P", "-t", "plane", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  for (const auto& row : table(work.file("plane/offsets.dat"))) {
    ASSERT_EQ(row.size(), 13u);
    EXPECT_EQ(row[1], "0.000010");
    EXPECT_EQ(row[2], "0.000010");
  }
}

// The differences of the heading are kept in -180 to 180; drawn as they
// are, a series around the half turn would jump across the panel.
TEST_F(Plot, DrawsTheHeadingWithoutJumpsAtTheHalfTurn) {
  struct row {
    const char* name;
    double heading[3];
    const char* drawn[3];
  };
  const row rows[] = {
      {"across the half turn", {179.5, -179.5, 179.0}, {"179.500000", "180.500000", "179.000000"}},
      // Followed from 170 the series lies about 190: a whole turn lower, it
      // is inside -180 to 180 on average.
      {"drifting past it", {170, -170, -150}, {"-190.000000", "-170.000000", "-150.000000"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    three_records({52, 52, 52}, {0, 0, 0}, 0, 0, r.heading);
    run_result res = plot({"-t", "tables", "run"});
    ASSERT_EQ(res.status, 0) << res.err;
    auto drawn = table(work.file("tables/offsets.dat"));
    ASSERT_EQ(drawn.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(drawn[k].size(), 13u);
      EXPECT_EQ(drawn[k][4], r.drawn[k]) << k;  // the difference
    }
  }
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
  fs::create_directories(run);
  write_file(run + "/navblend.dif", dif_file);
  write_file(run + "/navblend.coo", coo_file);
  write_file(run + "/oxts log.txt", oxts_file);
  write_file(run + "/dialogue.txt", "egi.txt\r\noxts log.txt   \r\n0 0 T 30\r\n");

  run_result res = plot({"-t", "tables", "run"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(lines_of(res.out).at(0),
            "navblend-plot: wrote run/navblend.png: 3 differences, 3 draped "
            "records, 3 OXTS records, 0 corrections, 6 unreadable values skipped");
  EXPECT_NE(png_size(read_file(run + "/navblend.png")).first, 0u);

  struct table_text {
    const char* name;
    const char* want;
  };
  const table_text tables[] = {
      {"dif.dat",
       "10.0000000 0.0000010 0.0000000 0.500 0.000 0.000 -15.000\n"
       "10.0002778 -180.0000000 NaN 0.500 NaN 0.000 NaN\n"
       "NaN 0.0000014 0.0000112 -0.069 -0.310 0.193 -0.031\n"},
      // The title line is left out; the heading of 190 is lowered by a turn.
      {"oxts.dat",
       "10 52 4 100 1 2 -170\n"
       "10.0002778 52 4 100 1 2 10\n"
       "10.0005556 52 4 100 1 2 -170\n"},
      // Results that are no merge of these logs have no correction.
      {"corr.dat", ""},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(read_file(work.file("tables") + "/" + t.name), t.want);
  }
}

// Without the dialogue, the logs and the time constant the picture is still
// made, and each thing left out is said once.
TEST_F(Plot, DrawsWhatItHasAndSaysWhatIsLeftOut) {
  write_file(work.file("navblend.dif"), dif_file);
  write_file(work.file("navblend.coo"), coo_file);
  run_result res = plot({"-o", "out.png"});
  ASSERT_EQ(res.status, 0) << res.err;
  // A run made with --egi, --oxts and --tau has no dialogue file: said as
  // the cause, not as a dialogue navblend cannot read.
  EXPECT_EQ(res.err,
            "navblend-plot: no OXTS log: the original track is left out\n"
            "navblend-plot: no EGI log: the plan view has no EGI positions\n"
            "navblend-plot: no dialogue file dialogue.txt in . (a run made with --egi, --oxts and "
            "--tau has none): the correction is left out\n");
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
    scratch_dir dir;
    if (r.dif != nullptr) write_file(dir.file("navblend.dif"), r.dif);
    if (r.coo != nullptr) write_file(dir.file("navblend.coo"), r.coo);
    run_result res = run_program(plot_tool, {"-x", "/nonexistent"}, dir.path(), "");
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.err.find(r.err), std::string::npos) << res.err;
    EXPECT_FALSE(file_exists(dir.file("navblend.png")));
  }
}

TEST_F(Plot, RefusesBadOptions) {
  three_records({52, 52, 52}, {0, 0, 0}, 0, 0, {0, 0, 0});
  struct row {
    std::vector<std::string> args;
    int status;
    const char* err;  // the start of standard error
  };
  const row rows[] = {
      {{"-s", "800"}, 1, "navblend-plot: -s wants WIDTH,HEIGHT in pixels, not '800'"},
      {{"-s", "800,0x"}, 1, "navblend-plot: -s wants WIDTH,HEIGHT"},
      // The time constant is the merge's, from its report.
      {{"-T", "10"}, 2, "navblend-plot: unknown option -T\nUsage: navblend-plot"},
      {{"-e", "0"}, 1, "navblend-plot: -e wants a factor above 0, not '0'"},
      // Latitude and longitude in another unit would be drawn wrong.
      {{"-u", "m,m"}, 1, "navblend-plot: channels 2 and 3 are taken as latitude and longitude"},
      {{"-q"}, 2, "navblend-plot: unknown option -q\nUsage: navblend-plot"},
      {{"--bogus"}, 2, "navblend-plot: unknown option --bogus\nUsage: navblend-plot"},
      {{"-o"}, 2, "navblend-plot: -o needs a value\nUsage: navblend-plot"},
      {{"run", "other"}, 2, "navblend-plot: one run directory only\nUsage: navblend-plot"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.front());
    std::vector<std::string> args = r.args;
    // The run folder last, unless the row is about the last argument.
    if (args.back() != "other" && args.back() != "-o") args.push_back("run");
    run_result res = plot(args);
    EXPECT_EQ(res.status, r.status);
    EXPECT_NE(res.err.find(r.err), std::string::npos) << res.err;
    EXPECT_FALSE(file_exists(run + "/navblend.png"));
  }
}

}  // namespace
}  // namespace nb::test
