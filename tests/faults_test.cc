// tests/faults_test.cc: result files and logs that fail the real binary: a
// full device, a file size limit, a full file system, a directory, a name
// that cannot be made, files removed or cut while the run goes on. Each
// gives its report and exit status; a result file afterwards holds whole
// records (or what it held before, when no record reached it) and the logs
// are never changed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "support/fixtures.h"
#include "support/journey.h"
#include "support/process.h"

namespace nb::test {
namespace {

using namespace journey;

// ---- Expected texts -----------------------------------------------------------

std::string failed(const char* what, int os_errno, const char* operation, const char* unit) {
  return std::string(what) + " (" + operation + ", errno=" + std::to_string(os_errno) +
         ", unit=" + unit + ").\r\n";
}
const std::string where = "@where\r\n";

// The example journey of examples/: 97 difference records (7081 bytes, less
// than a block) and 9601 coordinate records.
struct example_journey {
  std::string dir = std::string(NAVBLEND_SOURCE_DIR) + "/examples/";
  std::string oxts = read_file(dir + "oxts.txt");
  std::string egi = read_file(dir + "egi.txt");
  std::string dialogue = read_file(dir + "dialogue.txt");
  std::string console = read_file(dir + "expected/console.txt");
  std::string dif = read_file(dir + "expected/navblend.dif");
  std::string coo = read_file(dir + "expected/navblend.coo");
};

// The first n CR LF lines of text.
std::string head(const std::string& text, int n) {
  std::size_t end = 0;
  for (int k = 0; k < n; ++k) end = text.find("\r\n", end) + 2;
  return text.substr(0, end);
}

// ---- Faults staged before the run -----------------------------------------------

struct fault_case {
  std::string name;
  std::string oxts, egi, dialogue;
  std::function<void(const scratch_dir&)> stage = {};  // makes the fault
  launch how = {};                                     // dir and input are filled in
  std::string out = {};  // standard output, CR LF ends; not checked when how.output is set
  std::string err = {};  // "@where" stands for a location line
  int status = 0;
  std::string dif = {}, coo = {};  // path_state afterwards
};

void check_fault(fault_case c) {
  SCOPED_TRACE(c.name);
  scratch_dir dir;
  write_file(dir.file("oxts.txt"), c.oxts);
  write_file(dir.file("egi.txt"), c.egi);
  if (c.stage) c.stage(dir);
  c.how.dir = dir.path();
  c.how.input = c.dialogue;
  started_program p(c.how);
  const run_result r = p.finish();
  EXPECT_EQ(r.status, c.status);
  if (c.how.output == nullptr) {
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(mark_locations(r.err), c.err);
  // Whole files can be long: compare them without printing them.
  for (auto [name, want] : {std::pair{"navblend.dif", &c.dif}, std::pair{"navblend.coo", &c.coo}}) {
    const std::string got = path_state(dir.file(name));
    EXPECT_TRUE(got == *want) << name << ": " << got.substr(0, 200) << " (" << got.size()
                              << " characters), expected " << want->substr(0, 200) << " ("
                              << want->size() << ")";
  }
  EXPECT_TRUE(read_file(dir.file("oxts.txt")) == c.oxts) << "the OXTS log changed";
  EXPECT_TRUE(read_file(dir.file("egi.txt")) == c.egi) << "the EGI log changed";
}

void link_to(const scratch_dir& dir, const char* name, const char* target) {
  ASSERT_EQ(symlink(target, dir.file(name).c_str()), 0) << name;
}

fault_case journey_case(std::string name) {
  return {.name = std::move(name),
          .oxts = journey::oxts,
          .egi = journey::egi,
          .dialogue = journey::dialogue,
          .out = dos(console()),
          .err = "",
          .status = 0,
          .dif = file_holding(dos(dif)),
          .coo = file_holding(dos(coo))};
}

fault_case example_case(std::string name, const example_journey& ex) {
  return {.name = std::move(name),
          .oxts = ex.oxts,
          .egi = ex.egi,
          .dialogue = ex.dialogue,
          .out = ex.console,
          .err = "",
          .status = 0,
          .dif = file_holding(ex.dif),
          .coo = file_holding(ex.coo)};
}

// Two OXTS records an hour apart and 200 EGI records between them: the
// difference file passes a block (113 records) while the EGI log is read.
fault_case long_dif_case(std::string name) {
  std::string egi = "9.0 0 0 0 0 0 0 0\n";
  for (int k = 1; k <= 200; ++k)
    egi += "10." + std::to_string(1000 + k).substr(1) + " 0 0 0 0 0 0 0\n";
  return {.name = std::move(name),
          .oxts = "10.0 1 2 3 4 5 6\n11.0 1 2 3 4 5 6\n",
          .egi = egi,
          .dialogue = journey::dialogue,
          .out = dos(banner + echo + oxts_reading +
                     "read      2 oxts data, time interval:  10.0000  11.0000\n"
                     "average time spacing:****** sec, max gap:****** sec at  11.0000\n" +
                     egi_reading),
          .status = 0};
}

TEST(Faults, ResultFilesThatFail) {
  const example_journey ex;
  std::vector<fault_case> cases;
  {
    fault_case c = journey_case("the difference file links to a full device: the last write fails");
    c.stage = [](const scratch_dir& d) { link_to(d, "navblend.dif", "/dev/full"); };
    c.err = failed("No space left on device", ENOSPC, "write", "21");
    c.status = 12;
    c.dif = "link to /dev/full";
    cases.push_back(c);
  }
  {
    fault_case c = journey_case("the coordinate file links to a full device");
    c.stage = [](const scratch_dir& d) { link_to(d, "navblend.coo", "/dev/full"); };
    c.err = failed("No space left on device", ENOSPC, "write", "20");
    c.status = 12;
    c.coo = "link to /dev/full";
    cases.push_back(c);
  }
  {
    fault_case c = long_dif_case("a full device takes no block of the difference file");
    c.stage = [](const scratch_dir& d) { link_to(d, "navblend.dif", "/dev/full"); };
    c.err = failed("No space left on device", ENOSPC, "write", "21") + where;
    c.status = 12;
    c.dif = "link to /dev/full";
    c.coo = file_holding("");
    cases.push_back(c);
  }
  {
    fault_case c = example_case("a full device takes no block of the coordinate file", ex);
    c.stage = [](const scratch_dir& d) { link_to(d, "navblend.coo", "/dev/full"); };
    c.out = head(ex.console, 10);
    c.err = failed("No space left on device", ENOSPC, "write", "20") + where;
    c.status = 12;
    c.coo = "link to /dev/full";
    cases.push_back(c);
  }
  {
    // 16384 bytes hold 224 records and 32 bytes of the next: those go.
    fault_case c = example_case("a file size limit cuts the coordinate file to whole records", ex);
    c.how.file_size_limit = 16384;
    c.out = head(ex.console, 10);
    c.err = failed("File too large", EFBIG, "write", "20") + where;
    c.status = 12;
    c.coo = file_holding(ex.coo.substr(0, 224 * 73));
    cases.push_back(c);
  }
  {
    // 4096 bytes hold 56 records: the coordinate file fails during the
    // draping, the difference file when the run ends.
    fault_case c = example_case("a file size limit reached by both files", ex);
    c.how.file_size_limit = 4096;
    c.out = head(ex.console, 10);
    c.err = failed("File too large", EFBIG, "write", "20") + where +
            failed("File too large", EFBIG, "write", "21");
    c.status = 12;
    c.dif = file_holding(ex.dif.substr(0, 56 * 73));
    c.coo = file_holding(ex.coo.substr(0, 56 * 73));
    cases.push_back(c);
  }
  {
    fault_case c = journey_case("the difference file is a directory: 72 at its first record");
    c.stage = [](const scratch_dir& d) {
      ASSERT_EQ(mkdir(d.file("navblend.dif").c_str(), 0755), 0);
    };
    c.out = dos(banner + echo + oxts_reading + oxts_stats + egi_reading);
    c.err = "An I/O statement cannot be executed for a directory (unit=21).\r\n" + where;
    c.status = 8;
    c.dif = "directory";
    c.coo = file_holding("");
    cases.push_back(c);
  }
  {
    fault_case c = journey_case("the coordinate file is a directory");
    c.stage = [](const scratch_dir& d) {
      ASSERT_EQ(mkdir(d.file("navblend.coo").c_str(), 0755), 0);
    };
    c.out = dos(banner + echo + oxts_reading + oxts_stats + egi_reading + egi_stats);
    c.err = "An I/O statement cannot be executed for a directory (unit=20).\r\n" + where;
    c.status = 8;
    c.coo = "directory";
    cases.push_back(c);
  }
  {
    fault_case c = journey_case("the difference file cannot be made: its path runs through a file");
    c.stage = [](const scratch_dir& d) { link_to(d, "navblend.dif", "egi.txt/navblend.dif"); };
    c.out = dos(banner + echo);
    c.err = failed("Not a directory", ENOTDIR, "open", "21") + where;
    c.status = 12;
    c.dif = "link to egi.txt/navblend.dif";
    c.coo = file_holding("");
    cases.push_back(c);
  }
  {
    fault_case c = journey_case("the coordinate file cannot be made: no such directory");
    c.stage = [](const scratch_dir& d) { link_to(d, "navblend.coo", "gone/navblend.coo"); };
    c.out = dos(banner + echo);
    c.err = failed("No such file or directory", ENOENT, "open", "20") + where;
    c.status = 12;
    c.dif = "missing";
    c.coo = "link to gone/navblend.coo";
    cases.push_back(c);
  }
  {
    // Opened read-only as its bits ask, so the write fails, and the file
    // keeps what it held.
    fault_case c = journey_case("a difference file marked read-only keeps its old content");
    c.stage = [](const scratch_dir& d) {
      write_file(d.file("navblend.dif"), "old\n");
      ASSERT_EQ(chmod(d.file("navblend.dif").c_str(), 0444), 0);
    };
    c.err = failed("Bad file descriptor", EBADF, "write", "21");
    c.status = 12;
    c.dif = file_holding("old\n");
    cases.push_back(c);
  }
  {
    fault_case c = journey_case("standard output is a full device: the results are whole");
    c.how.output = "/dev/full";
    c.err = "An I/O error was detected (system call=fflush, unit= 6).\r\n";
    c.status = 12;
    cases.push_back(c);
  }
  {
    fault_case c = journey_case("standard error is closed: the report is lost, not the status");
    c.oxts = "10.00 1.0 2.0 x\n";
    c.how.close_error = true;
    c.out = dos(banner + echo + oxts_reading);
    c.status = 12;
    c.dif = file_holding("");
    c.coo = file_holding("");
    cases.push_back(c);
  }
  for (const auto& c : cases) check_fault(c);
}

// An endless line: the reader's buffer doubles until the memory runs out,
// which is a report, not a crash.
TEST(Faults, LineLongerThanTheMemory) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs far more room";
  fault_case c = journey_case("a log that is an endless device");
  c.dialogue = "egi.txt\n/dev/zero\n0 0 t 0\n";
  c.how.memory_limit = 128 << 20;
  c.out = dos(banner + echo + oxts_reading);
  c.err = failed("Cannot allocate memory", ENOMEM, "read", "10") + where;
  c.status = 12;
  c.dif = file_holding("");
  c.coo = file_holding("");
  check_fault(c);
}

// ---- A full file system --------------------------------------------------------

// A file system of 16 KB in the working directory. Mounting needs a
// privilege that not every machine grants: without it the test is skipped.
class small_file_system {
 public:
  explicit small_file_system(const std::string& at) : at_(at) {
    if (mount("navblend-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0755") ==
        0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~small_file_system() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string why_;
};

// Logs outside, results inside: the coordinate file fills the file system
// with two blocks during the draping, and the difference file finds no room
// when the run ends. What reached the disk is cut to whole records.
TEST(Faults, FullFileSystem) {
  const example_journey ex;
  scratch_dir logs;
  write_file(logs.file("oxts.txt"), ex.oxts);
  write_file(logs.file("egi.txt"), ex.egi);
  scratch_dir work;
  const small_file_system fs(work.path());
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << fs.why();
  started_program p(
      {.dir = work.path(),
       .input = logs.file("egi.txt") + "\n" + logs.file("oxts.txt") + "\n" + "0.0 0.0 T 10.0\n"});
  const run_result r = p.finish();
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.out, head(ex.console, 10));
  EXPECT_EQ(mark_locations(r.err), failed("No space left on device", ENOSPC, "write", "20") +
                                       where +
                                       failed("No space left on device", ENOSPC, "write", "21"));
  // 16384 bytes of the coordinate file reached the disk: 224 whole records.
  EXPECT_TRUE(path_state(work.file("navblend.coo")) == file_holding(ex.coo.substr(0, 224 * 73)));
  EXPECT_EQ(path_state(work.file("navblend.dif")), file_holding(""));
  EXPECT_TRUE(read_file(logs.file("oxts.txt")) == ex.oxts);
  EXPECT_TRUE(read_file(logs.file("egi.txt")) == ex.egi);
}

// ---- Faults while the run goes on ------------------------------------------------

// One log is a FIFO: the run waits at its first read, after all four opens,
// until the test has opened the other end; `meanwhile` then changes the
// files and feeds the FIFO.
struct running_case {
  std::string name;
  std::string dialogue;
  const char* fifo;  // which log is the FIFO
  std::function<void(const scratch_dir&, int fifo_fd)> meanwhile;
  std::string out, err;  // "\n" line ends
  int status;
  std::string dif, coo;  // path_state, "\n" line ends in the content
};

TEST(Faults, WhileTheRunGoesOn) {
  const std::string oxts_fifo_dialogue = "egi.txt\noxts.fifo\n0 0 t 0\n";
  const running_case cases[] = {
      {.name = "the coordinate file is removed after the opens",
       .dialogue = oxts_fifo_dialogue,
       .fifo = "oxts.fifo",
       .meanwhile =
           [](const scratch_dir& d, int fd) {
             ASSERT_EQ(unlink(d.file("navblend.coo").c_str()), 0);
             ASSERT_TRUE(write_and_close(fd, journey::oxts));
           },
       .out = banner + echo + oxts_reading + oxts_stats + egi_reading + egi_stats,
       .err = "No such file or directory (open, errno=2, unit=20).\n@where\n",
       .status = 12,
       .dif = file_holding(dif),
       .coo = "missing"},
      {.name = "the EGI log is removed after the opens",
       .dialogue = oxts_fifo_dialogue,
       .fifo = "oxts.fifo",
       .meanwhile =
           [](const scratch_dir& d, int fd) {
             ASSERT_EQ(unlink(d.file("egi.txt").c_str()), 0);
             ASSERT_TRUE(write_and_close(fd, journey::oxts));
           },
       .out = banner + echo + oxts_reading + oxts_stats + egi_reading,
       .err = "No such file or directory (open, errno=2, unit=11).\n@where\n",
       .status = 12,
       .dif = file_holding(""),
       .coo = file_holding("")},
      {.name = "the EGI log is cut inside a record while it is read",
       .dialogue = "egi.fifo\noxts.txt\n0 0 t 0\n",
       .fifo = "egi.fifo",
       .meanwhile =
           [](const scratch_dir&, int fd) {
             ASSERT_TRUE(write_and_close(fd, first_lines(journey::egi, 3) + "11.00 1.3"));
           },
       // Two records accepted; the cut record's time ends the window, so the
       // OXTS record at 11.00 takes the corrections of 10.50.
       .out = banner + echo + oxts_reading + oxts_stats + egi_reading +
              "number of egi data read in oxts time interval:       2\n"
              "average time spacing: ****** sec, max gap:****** sec at  10.5000\n" +
              draped,
       .err = "",
       .status = 0,
       .dif = file_holding(first_lines(dif, 2)),
       .coo = file_holding(first_lines(coo, 2) +
                           " 11.0000000   1.3000000    2.3000000   103.000   0.450  -0.550 "
                           "-168.000\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), journey::oxts);
    write_file(dir.file("egi.txt"), journey::egi);
    ASSERT_EQ(mkfifo(dir.file(c.fifo).c_str(), 0644), 0);
    started_program p({.dir = dir.path(), .input = c.dialogue});
    const int fd = open_fifo_for_writing(dir.file(c.fifo), p);
    ASSERT_GE(fd, 0) << "the run never opened " << c.fifo;
    c.meanwhile(dir, fd);
    const run_result r = p.finish();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, dos(c.out));
    EXPECT_EQ(mark_locations(r.err), dos(c.err));
    EXPECT_EQ(path_state(dir.file("navblend.dif")), dos(c.dif));
    EXPECT_EQ(path_state(dir.file("navblend.coo")), dos(c.coo));
    EXPECT_EQ(read_file(dir.file("oxts.txt")), journey::oxts);
  }
}

}  // namespace
}  // namespace nb::test
