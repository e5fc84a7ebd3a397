// tests/install_test.cc: the installed program, tools and pages; --help,
// --version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "merge/run.h"
#include "support/fixtures.h"

namespace nb::test {
namespace {

namespace fs = std::filesystem;

const std::string source_dir = NAVBLEND_SOURCE_DIR;
const std::string examples = source_dir + "/examples";

// The program and the tools, each with its manual page.
constexpr const char* commands[] = {"navblend", "navblend-plot", "navblend-batch",
                                    "navblend-export"};

bool on_path(const char* program) {
  return run_program("/bin/sh", {"-c", "command -v \"$0\"", program}, ".", "").status == 0;
}

// CI installs every tool the tests use, so there a missing one fails the
// test instead of hiding behind a skip.
bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

void expect_example_results(const std::string& dir) {
  for (const char* f : {"navblend.dif", "navblend.coo"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(read_file(dir + "/" + f), read_file(examples + "/expected/" + f));
  }
}

// One install of this build into a scratch prefix, shared by the suite.
class Installed : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix = new scratch_dir;
    install =
        run_program(NAVBLEND_CMAKE, {"--install", NAVBLEND_BINARY_DIR, "--prefix", prefix->path()},
                    prefix->path(), "");
  }
  static void TearDownTestSuite() {
    delete prefix;
    prefix = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install.status, 0) << install.out << install.err; }
  static std::string bin(std::string_view name) {
    return prefix->path() + "/" NAVBLEND_INSTALL_BINDIR "/" + std::string(name);
  }
  static std::string page(std::string_view name) {
    return prefix->path() + "/" NAVBLEND_INSTALL_MANDIR "/man1/" + std::string(name) + ".1";
  }
  static std::string doc(std::string_view name) {
    return prefix->path() + "/" NAVBLEND_INSTALL_DOCDIR "/" + std::string(name);
  }
  static inline scratch_dir* prefix = nullptr;
  static inline run_result install;
  scratch_dir work;
};

TEST_F(Installed, PutsTheProgramToolsAndManualPagesInPlace) {
  for (const char* name : commands) {
    SCOPED_TRACE(name);
    EXPECT_EQ(access(bin(name).c_str(), X_OK), 0);
    ASSERT_TRUE(file_exists(page(name)));
    EXPECT_EQ(read_file(page(name)), read_file(source_dir + "/man/" + name + ".1"));
  }
  run_result v = run_program(bin("navblend"), {"--version"}, work.path(), "");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("navblend " NAVBLEND_VERSION " (capacity ", 0), 0u) << v.out;
}

// The papers and the example journey, where navblend(1) says they are.
TEST_F(Installed, PutsTheReadmeLicenceAndExampleInTheDocumentation) {
  for (const char* name : {"README.md", "LICENSE", "examples/dialogue.txt", "examples/egi.txt",
                           "examples/oxts.txt", "examples/expected/console.txt",
                           "examples/expected/navblend.dif", "examples/expected/navblend.coo"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(file_exists(doc(name)));
    const std::string source = source_dir + "/" + name;
    EXPECT_EQ(read_file(doc(name)), read_file(source));
  }
  EXPECT_NE(read_file(page("navblend")).find("share/doc/navblend/examples"), std::string::npos)
      << "navblend(1) must say where the example is";
}

// Every picture the installed README shows is installed where its link
// points: a reader of the papers sees no broken image.
TEST_F(Installed, ReadmeShowsOnlyPicturesThatAreInstalled) {
  const std::string readme = read_file(doc("README.md"));
  int pictures = 0;
  for (auto at = readme.find("]("); at != std::string::npos; at = readme.find("](", at + 2)) {
    const auto start = readme.rfind('[', at);
    if (start == 0 || start == std::string::npos || readme[start - 1] != '!') continue;
    const std::string link = readme.substr(at + 2, readme.find(')', at) - at - 2);
    SCOPED_TRACE(link);
    ++pictures;
    EXPECT_TRUE(file_exists(doc(link)));
    EXPECT_EQ(read_file(doc(link)), read_file(source_dir + "/" + link));
  }
  EXPECT_GT(pictures, 0) << "the README shows the example's picture";
}

// The pages as man shows them: LC_ALL=C keeps the text ASCII.
class InstalledPages : public Installed {
 protected:
  void SetUp() override {
    Installed::SetUp();
    if (HasFatalFailure() || on_path("man")) return;
    const char* why = "man is not installed (Debian: apt-get install man-db)";
    if (in_ci()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  run_result render(const char* name, bool warnings) {
    std::string man = warnings ? "man --warnings" : "man";
    return run_program("/bin/sh",
                       {"-c", "LC_ALL=C MANWIDTH=80 exec " + man + " -l \"$0\"", page(name)},
                       work.path(), "");
  }
};

// Each page is rendered as a reader sees it: no formatting warnings, the
// sections a manual page is expected to have, its own name, and this
// version in its footer.
TEST_F(InstalledPages, RenderCleanly) {
  for (const char* name : commands) {
    SCOPED_TRACE(name);
    run_result r = render(name, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* section : {"\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n",
                                "\nFILES\n", "\nEXIT STATUS\n", "\nEXAMPLES\n", "\nSEE ALSO\n"}) {
      SCOPED_TRACE(section);
      EXPECT_NE(r.out.find(section), std::string::npos);
    }
    EXPECT_NE(r.out.find("\nNAME\n       " + std::string(name) + " "), std::string::npos) << r.out;
    // Bumping the version means revising the page.
    EXPECT_NE(r.out.find("\nnavblend " NAVBLEND_VERSION " "), std::string::npos);
  }
}

// The page of each tool describes every option its --help lists, so the two
// cannot drift apart.
TEST_F(InstalledPages, OfTheToolsDescribeEveryOption) {
  for (const char* name : {"navblend-plot", "navblend-batch", "navblend-export"}) {
    SCOPED_TRACE(name);
    run_result help = run_program(bin(name), {"--help"}, work.path(), "");
    ASSERT_EQ(help.status, 0);
    run_result r = render(name, false);
    ASSERT_EQ(r.status, 0);
    const auto from = r.out.find("\nOPTIONS\n");
    const auto to = r.out.find("\nFILES\n");
    ASSERT_LT(from, to);
    const std::string options = r.out.substr(from, to - from);
    int listed = 0;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      // Option lines of the usage text: two blanks, a dash and a letter.
      if (line.size() < 4 || line.compare(0, 3, "  -") != 0 ||
          !std::isalpha(static_cast<unsigned char>(line[3])))
        continue;
      const std::string option = line.substr(2, 2);
      SCOPED_TRACE(option);
      ++listed;
      EXPECT_NE(options.find("\n       " + option), std::string::npos);
    }
    EXPECT_GT(listed, 2);
  }
}

// The first merge as navblend(1) tells it: the installed example copied
// somewhere writable, merged there, the same as its expected results.
TEST_F(Installed, MergesTheInstalledExample) {
  fs::copy(doc("examples"), work.file("example"), fs::copy_options::recursive);
  const std::string here = work.file("example");
  run_result r = run_program(bin("navblend"), {"dialogue.txt"}, here, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_file(here + "/expected/console.txt"));
  for (const char* f : {"navblend.dif", "navblend.coo"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(read_file(here + "/" + f), read_file(here + "/expected/" + f));
  }
  expect_example_results(here);
}

// Without -p the installed batch runs the navblend installed beside it,
// even when none is on the PATH.
TEST_F(Installed, BatchRunsTheProgramBesideIt) {
  copy_example(work.file("flight"));
  run_result r =
      run_program("/bin/sh", {"-c", "PATH=/usr/bin:/bin exec \"$0\" flight", bin("navblend-batch")},
                  work.path(), "");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok        0  flight\nflights: 1, ok: 1, failed: 0\n");
  expect_example_results(work.file("flight"));
}

// ---------------------------------------------------------------------------
// --help and --version

// Logs that a merge would read, so that a run that should not start shows up
// as result files.
void prepare_run(const scratch_dir& dir) {
  write_file(dir.file("egi.txt"), "10.0 0 0 0 0 0 0 0\n10.1 0 0 0 0 0 0 0\n10.2 0 0 0 0 0 0 0\n");
  write_file(dir.file("oxts.txt"), "10.0 0 0 0 0 0 0\n10.3 0 0 0 0 0 0\n");
}
constexpr std::string_view dialogue = "egi.txt\noxts.txt\n0 0 T 0\n";

TEST(CommandLine, HelpAndVersionAnswerWithoutARun) {
  const std::string version = "navblend " NAVBLEND_VERSION " (capacity ";
  const std::string usage = "Usage: navblend < DIALOGUE\n";
  struct row {
    const char* program;
    std::vector<std::string> args;
    std::string want;  // the whole output, or its first line for the usage
  };
  const row rows[] = {
      {NAVBLEND_BIN,
       {"--version"},
       version + std::to_string(maxn) +
           " records per log; --capacity N sets another for one run)\n"},
      // The line follows the capacity the binary was built with.
      {NAVBLEND_BIN_SMALL,
       {"--version"},
       version + "4 records per log; --capacity N sets another for one run)\n"},
      {NAVBLEND_BIN, {"--help"}, usage},
      // As the tools take it.
      {NAVBLEND_BIN, {"-h"}, usage},
      // The first of the two decides; other arguments do not matter.
      {NAVBLEND_BIN, {"extra", "--help", "--version"}, usage},
      {NAVBLEND_BIN,
       {"--version", "--help"},
       version + std::to_string(maxn) +
           " records per log; --capacity N sets another for one run)\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << r.program << " " << r.args.front() << " (" << r.args.size() << " arguments)");
    scratch_dir dir;
    prepare_run(dir);
    run_result res = run_program(r.program, r.args, dir.path(), dialogue);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    if (r.want == usage) {
      EXPECT_EQ(res.out.substr(0, usage.size()), usage) << res.out;
      EXPECT_NE(res.out.find("navblend(1)"), std::string::npos) << res.out;
    } else {
      EXPECT_EQ(res.out, r.want);
    }
    EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
    EXPECT_FALSE(file_exists(dir.file("navblend.dif")));
  }
}

// A version that never reached its reader is not a success.
TEST(CommandLine, VersionReportsAFailedWrite) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  run_result r =
      run_program("/bin/sh", {"-c", "exec \"$0\" --version >/dev/full", NAVBLEND_BIN}, ".", "");
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.err.rfind("navblend: cannot write to standard output: ", 0), 0u) << r.err;
}

// A dialogue file named on the command line reads as standard input does.
TEST(CommandLine, DialogueFileReadsAsStandardInput) {
  scratch_dir plain, with_args;
  copy_example(plain.path());
  copy_example(with_args.path());
  std::string d = read_file(plain.file("dialogue.txt"));
  run_result a = run_navblend(plain.path(), d);
  run_result b = run_program(NAVBLEND_BIN, {"dialogue.txt"}, with_args.path(), "");
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, a.status);
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(b.err, a.err);
  for (const char* f : {"navblend.dif", "navblend.coo"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(read_file(with_args.file(f)), read_file(plain.file(f)));
  }
}

}  // namespace
}  // namespace nb::test
