// tests/unit_test.cc: named files from their open to the end of the run, block
// writing, the prompt.
#include "textio/unit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/child.h"
#include "support/fixtures.h"
#include "textio/decimal.h"
#include "textio/fixed_record.h"
#include "textio/format.h"
#include "textio/report.h"

namespace nb {
namespace {

using test::file_exists;
using test::read_file;
using test::run_child;
using test::scratch_dir;
using test::with_errno;
using test::with_text;
using test::write_file;

// A record of the result files' width: a blank, then 70 characters.
std::string record(int k) {
  std::string r(71, ' ');
  std::string num = std::to_string(k);
  r.replace(71 - num.size(), num.size(), num);
  r[1] = 'r';
  return r;
}

std::string records_text(int n) {
  std::string s;
  for (int k = 1; k <= n; ++k) s += record(k) + "\r\n";
  return s;
}

// Everything a unit has to give, as the reader would take it.
std::string read_all(unit& u, std::source_location where = std::source_location::current()) {
  std::string s;
  char buf[3];  // small on purpose: many reads
  while (std::size_t n = read_bytes(u, buf, sizeof buf, where)) s.append(buf, n);
  return s;
}

void show(std::string_view text) { write_record(find_unit(6), std::string(" ") += text); }

std::string file_size(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 ? std::to_string(st.st_size) : "none";
}

struct leave_case {
  const char* name;
  const char* before;  // nullptr: no file before the run
  bool open_reached;   // false: an earlier open fails with 105
  int records;         // written to the file
  bool fails_after;    // the run ends through an error report after the writes
  std::string after;   // expected content
  int status;
};

const std::string old_content = std::string(9998, 'o') + "\r\n";  // 10000 bytes

const leave_case leave_cases[] = {
    {"open not reached, no file", nullptr, false, 0, false, "", 8},
    {"open not reached, old file", "old\r\n", false, 0, false, "old\r\n", 8},
    {"opened, nothing written, no file", nullptr, true, 0, false, "", 0},
    {"opened, nothing written, old file", old_content.c_str(), true, 0, false, old_content, 0},
    // 10000 bytes cut to 3 x (71 + CR LF) = 219.
    {"records over a longer file", old_content.c_str(), true, 3, false, records_text(3), 0},
    {"records, no file", nullptr, true, 3, false, records_text(3), 0},
    {"records over a shorter file", "x\r\n", true, 3, false, records_text(3), 0},
    {"records, then an error report", old_content.c_str(), true, 2, true, records_text(2), 4},
};

TEST(ResultFile, WhatARunLeaves) {
  for (const leave_case& c : leave_cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("oxts.log"), "1 2 3 4 5 6 7\n");
    if (c.before) {
      write_file(dir.file("navblend.coo"), c.before);
      // Bits of the user's own choosing, which the new file must keep.
      ASSERT_EQ(::chmod(dir.file("navblend.coo").c_str(), 0640), 0);
    }
    test::child_options opt;
    opt.before_start = [] { ::umask(0); };
    auto r = run_child(
        dir.path(),
        [&] {
          open_unit(10, c.open_reached ? "oxts.log" : "missing.log", open_status::old);
          open_unit(20, "navblend.coo", open_status::unknown);
          for (int k = 1; k <= c.records; ++k) write_record(find_unit(20), record(k));
          if (c.fails_after) report_error(error::bad_character, with_text("x"), find_unit(10), {});
          stop_run();
        },
        opt);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.open_reached && !c.before) {
      EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
      continue;
    }
    EXPECT_EQ(read_file(dir.file("navblend.coo")), c.after);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("navblend.coo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.before ? 0640u : 0664u);
    // The new file the run wrote is in place or gone: nothing else is left.
    EXPECT_EQ(test::folder_names(dir.path()), "navblend.coo oxts.log");
  }
}

// Whatever is done to the result file's name while the run goes on, the
// run's records go to the new file it made at the open, which takes the name
// at the end: a log put under the name is never written, and a file moved
// away keeps what it held.
TEST(ResultFile, ANameChangedDuringTheRunGetsTheNewFileAtTheEnd) {
  const struct {
    const char* name;
    void (*change)();
    const char* left;  // the folder afterwards
  } cases[] = {
      {"removed", [] { ::unlink("navblend.coo"); }, "log.txt navblend.coo"},
      {"renamed away", [] { ::rename("navblend.coo", "kept.coo"); },
       "kept.coo log.txt navblend.coo"},
      {"replaced by a symbolic link to a log",
       [] {
         ::unlink("navblend.coo");
         ::symlink("log.txt", "navblend.coo");
       },
       "log.txt navblend.coo"},
      {"replaced by a hard link to a log",
       [] {
         ::unlink("navblend.coo");
         ::link("log.txt", "navblend.coo");
       },
       "log.txt navblend.coo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("log.txt"), "14.0 1 2 3 4 5 6\n");
    write_file(dir.file("navblend.coo"), "old\r\n");
    auto r = run_child(dir.path(), [&] {
      open_unit(20, "navblend.coo", open_status::unknown);
      write_record(find_unit(20), record(1));
      c.change();
      for (int k = 2; k <= 200; ++k) write_record(find_unit(20), record(k));
      stop_run();
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("log.txt")), "14.0 1 2 3 4 5 6\n");
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("navblend.coo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(read_file(dir.file("navblend.coo")), records_text(200));
    if (file_exists(dir.file("kept.coo"))) {
      EXPECT_EQ(read_file(dir.file("kept.coo")), "old\r\n");
    }
    EXPECT_EQ(test::folder_names(dir.path()), c.left);
  }
}

TEST(ResultFile, BlocksReachTheFileOnlyWhenFull) {
  scratch_dir dir;
  auto r = run_child(dir.path(), [] {
    open_unit(20, "navblend.coo", open_status::unknown);
    // 73 bytes a record: 112 fill 8176 bytes, the 113th straddles the block
    // end.
    // The records go into the new file that replaces navblend.coo at the end.
    const char* fresh = find_unit(20).fresh;
    for (int k = 1; k <= 112; ++k) write_record(find_unit(20), record(k));
    show(file_size(fresh));
    write_record(find_unit(20), record(113));
    show(file_size(fresh));
    for (int k = 114; k <= 240; ++k) write_record(find_unit(20), record(k));
    show(file_size(fresh));
    show(file_size("navblend.coo"));
    stop_run();
  });
  EXPECT_EQ(r.out, "0\r\n8192\r\n16384\r\nnone\r\n");
  EXPECT_EQ(read_file(dir.file("navblend.coo")), records_text(240));
  EXPECT_EQ(r.status, 0);
}

// The result files' layout: 71 characters, 73 with CR LF.
constexpr edit result_format[] = {lit(" "),  fw(10, 7),   fw(12, 7), fw(13, 7),
                                  fw(10, 3), fw(8, 3, 2), fw(9, 3)};

// Values the vector lanes turn away, in the record and field where they
// stand: the record goes to the fields apart or to the general walk, laid
// in the block all the same, or aside when the block is full (record 113).
struct turned_away {
  int record, field;
  double value;
};
const turned_away turned_away_values[] = {
    {30, 4, 0.0625},      // a product on a half unit: the one-field path
    {31, 0, 9.99999996},  // the last decimal carries into the integer part
    {32, 2, -9999.9999},  // a minus and four digits: the fields apart
    {60, 5, -0.0},        // taken: negative zero shows no minus
    {90, 6, std::numeric_limits<double>::quiet_NaN()},
    {95, 4, 0.0625},  // the second of a pair laid together
    {112, 1, std::numeric_limits<double>::infinity()},
    {113, 3, 0.0625},
    {150, 3, 1e300},  // too wide: asterisks
    {151, 0, -1e-300},
};

// Records laid straight into the block must leave the file as records
// built aside and handed to write_record do: the same bytes, reaching the
// file at the same moments, the block's end and records that do not fit
// the lanes or the short fields (the general walk's) included.
TEST(ResultFile, RecordsLaidInTheBlockAsWrittenOnes) {
  if (reference_io) GTEST_SKIP() << "the reference build lays no record in the block";
  scratch_dir dir;
  auto r = run_child(dir.path(), [] {
    open_unit(20, "navblend.coo", open_status::unknown);
    open_unit(21, "navblend.dif", open_status::unknown);
    for (int k = 1; k <= 240; ++k) {
      const double t = 12.3456789 + k * 0.0000027;
      double v[7] = {t, 51.471233725, -1.234567564, 95.001 + k, -0.043, 0.0305, -170.001};
      for (const turned_away& a : turned_away_values)
        if (a.record == k) v[a.field] = a.value;
      write_fixed_record<result_format>(find_unit(20), v);
      write_formatted(find_unit(21), result_format, {v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
      if (k == 112 || k == 113) {
        // The records go to the new file beside each result until the end.
        show(file_size(find_unit(20).fresh));
        show(file_size(find_unit(21).fresh));
      }
    }
    stop_run();
  });
  EXPECT_EQ(r.out, "0\r\n0\r\n8192\r\n8192\r\n");
  const std::string laid = read_file(dir.file("navblend.coo"));
  EXPECT_EQ(laid.size(), 240u * 73);
  EXPECT_EQ(laid, read_file(dir.file("navblend.dif")));
  EXPECT_NE(laid.find("**********"), std::string::npos);
  EXPECT_NE(laid.find(" 10.0000000"), std::string::npos);  // the carry
  EXPECT_EQ(r.status, 0);
}

// Records handed over in stretches (write_fixed_records, two laid at a
// time) leave the file as records written one by one: stretches of odd and
// even lengths, across the block's end, with values the lanes turn away in
// either record of a pair, and a stretch of one.
TEST(ResultFile, RecordsInStretchesAsOneByOne) {
  if (reference_io) GTEST_SKIP() << "the reference build lays no record in the block";
  scratch_dir dir;
  auto r = run_child(dir.path(), [] {
    open_unit(20, "navblend.coo", open_status::unknown);
    open_unit(21, "navblend.dif", open_status::unknown);
    double records[240][7];
    for (int k = 1; k <= 240; ++k) {
      double* const v = records[k - 1];
      // Values the lanes take, but for those turned away.
      const double plain[7] = {12.3456789 + k * 0.0000027,
                               51.471233725,
                               -1.234567564,
                               95.001 + k,
                               -0.043,
                               0.0307,
                               -170.001};
      std::copy(plain, plain + 7, v);
      for (const turned_away& a : turned_away_values)
        if (a.record == k) v[a.field] = a.value;
      write_formatted(find_unit(21), result_format, {v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
    }
    int done = 0;
    for (int n : {1, 2, 3, 7, 26, 72, 1, 127, 1}) {
      write_fixed_records<result_format>(find_unit(20), records + done, n);
      done += n;
    }
    show(std::to_string(done));
    stop_run();
  });
  EXPECT_EQ(r.out, "240\r\n");
  const std::string laid = read_file(dir.file("navblend.coo"));
  EXPECT_EQ(laid.size(), 240u * 73);
  EXPECT_EQ(laid, read_file(dir.file("navblend.dif")));
  EXPECT_EQ(r.status, 0);
}

// How many pages of [from, to) of the file `name` wait in memory to be
// written (the kernel's page flags, through the page map), or -1 where this
// process cannot tell: no page frame numbers without privilege, or a file
// system that keeps its files in memory only.
long dirty_pages(const char* name, std::int64_t from, std::int64_t to) {
  constexpr std::uint64_t present = std::uint64_t{1} << 63, frame = (std::uint64_t{1} << 55) - 1,
                          dirty = std::uint64_t{1} << 4;  // KPF_DIRTY
  const long page = ::sysconf(_SC_PAGESIZE);
  struct statfs fs;
  if (::statfs(name, &fs) != 0 || fs.f_type == 0x01021994) return -1;  // tmpfs
  const int fd = ::open(name, O_RDONLY), map = ::open("/proc/self/pagemap", O_RDONLY),
            flags = ::open("/proc/kpageflags", O_RDONLY);
  void* p = fd < 0 ? MAP_FAILED : ::mmap(nullptr, to, PROT_READ, MAP_SHARED, fd, 0);
  long n = p == MAP_FAILED || map < 0 || flags < 0 ? -1 : 0;
  for (std::int64_t at = from; n >= 0 && at < to; at += page) {
    const volatile char* c = static_cast<const char*>(p) + at;
    (void)*c;  // mapped now
    std::uint64_t entry = 0, f = 0;
    const auto slot = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(c) / page * 8);
    if (::pread(map, &entry, 8, slot) != 8 || (entry & present) == 0 || (entry & frame) == 0 ||
        ::pread(flags, &f, 8, static_cast<off_t>((entry & frame) * 8)) != 8)
      n = -1;
    else if (f & dirty)
      ++n;
  }
  if (p != MAP_FAILED) ::munmap(p, to);
  for (int h : {fd, map, flags})
    if (h >= 0) ::close(h);
  return n;
}

// A new result file's blocks are on their way to the disk a step at a
// time while the run goes on, so that the sync at its end waits for the
// last step alone; the records stay as written.
TEST(ResultFile, BlocksSetOffForTheDiskAStepAtATime) {
  if (reference_io) GTEST_SKIP() << "the reference build leaves all writing to the sync";
  scratch_dir dir;
  // Two and a half steps of records: the first two steps are set off.
  const int n = static_cast<int>(writeback_step * 5 / 2 / 73);
  auto r = run_child(dir.path(), [&] {
    // Pages written just now and never set off: these must show as dirty,
    // or the flags say nothing.
    write_file("control", std::string(4 * 4096, 'c'));
    show(std::to_string(dirty_pages("control", 0, 4 * 4096)));
    open_unit(20, "navblend.coo", open_status::unknown);
    for (int k = 1; k <= n; ++k) write_record(find_unit(20), record(k));
    show(std::to_string(dirty_pages(find_unit(20).fresh, 0, 2 * writeback_step)));
    stop_run();
  });
  ASSERT_EQ(r.status, 0) << r.err;
  if (r.out.starts_with("-1")) GTEST_SKIP() << "the page flags cannot be read here";
  // The system's own flusher may have taken the control's pages meanwhile:
  // then the flags cannot tell the run's step from it.
  if (!r.out.starts_with("4\r\n")) GTEST_SKIP() << "the control's pages were written already";
  EXPECT_EQ(r.out, "4\r\n0\r\n");
  EXPECT_EQ(read_file(dir.file("navblend.coo")), records_text(n));
}

TEST(ResultFile, RecordLongerThanTwoBlocks) {
  scratch_dir dir;
  std::string big(20000, 'b');
  auto r = run_child(dir.path(), [&] {
    open_unit(21, "navblend.dif", open_status::unknown);
    write_record(find_unit(21), " first");
    write_record(find_unit(21), big);
    write_record(find_unit(21), " last");
    stop_run();
  });
  EXPECT_EQ(read_file(dir.file("navblend.dif")), " first\r\n" + big + "\r\n last\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ResultFile, FullDiskAtTheEndOnlyRaisesTheStatus) {
  scratch_dir dir;
  auto r = run_child(dir.path(), [] {
    // Opened out of order: the end still visits 20, then 21, then 30.
    open_unit(21, "/dev/full", open_status::unknown);
    open_unit(20, "/dev/full", open_status::unknown);
    open_unit(30, "other.txt", open_status::unknown);
    for (int number : {20, 21, 30}) write_record(find_unit(number), " one record");
    stop_run(" *** stopped");
  });
  EXPECT_EQ(r.err,
            " *** stopped\r\n"
            "No space left on device (write, errno=28, unit=20).\r\n"
            "No space left on device (write, errno=28, unit=21).\r\n");
  EXPECT_EQ(read_file(dir.file("other.txt")), " one record\r\n");
  EXPECT_EQ(r.status, 12);
}

TEST(ResultFile, FullDiskDuringTheRunIsAReport) {
  scratch_dir dir;
  auto r = run_child(dir.path(), [] {
    open_unit(20, "/dev/full", open_status::unknown);
    for (int k = 1; k <= 200; ++k) write_record(find_unit(20), record(k));
    stop_run();
  });
  EXPECT_TRUE(
      r.err.starts_with("No space left on device (write, errno=28, unit=20).\r\n"
                        " Error occurs at or near line "))
      << r.err;
  // Reported once: the end of the run does not try the block again.
  EXPECT_EQ(r.err.find("No space", 1), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 12);
}

struct name_case {
  const char* field;
  bool valid;
};

const name_case name_cases[] = {
    {"navblend.coo", true},
    {"/abs/path/oxts.log", true},  // the first character has no predecessor
    {"logs/oxts.log", true},
    {"logs\\oxts.log", true},
    {"logs/ oxts.log", true},  // a blank after a slash is allowed
    {"logs/   ", true},        // the slash is not the field's last character
    {"logs//oxts.log", false},
    {"logs\\/oxts.log", false},
    {"logs /oxts.log", false},
    {"logs \\oxts.log", false},
    {" /oxts.log", false},
    {"logs/", false},
    {"logs\\", false},
    {"/", false},
};

TEST(OpenUnit, NameValidityRule) {
  for (const name_case& c : name_cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(name_field_valid(c.field), c.valid);
  }
}

struct open_case {
  const char* name;
  std::string field;
  const char* present;  // the one file in the directory
  std::string out;      // what the unit reads
  std::string err;
  int status;
};

const std::string n105 =
    "The value of the STATUS specifier in an OPEN statement does not match the "
    "file status "
    "(unit=10).\r\n";
const std::string n102 =
    "The value of the FILE specifier in an OPEN statement is invalid "
    "(unit=10).\r\n";

const open_case open_cases[] = {
    {"trailing blanks are dropped", "oxts.log" + std::string(64, ' '), "oxts.log", "log\n", "", 0},
    {"a leading blank stays: no such file", " oxts.log", "oxts.log", "", n105, 8},
    {"a leading blank stays: found", " oxts.log", " oxts.log", "log\n", "", 0},
    {"missing", "other.log", "oxts.log", "", n105, 8},
    {"invalid", "logs//oxts.log", "oxts.log", "", n102, 8},
    {"a NUL would cut the name short", std::string("oxts.log\0x", 10), "oxts.log", "", n102, 8},
    {"longer than any platform name", std::string(300, 'n'), "oxts.log", "", n102, 8},
};

TEST(OpenUnit, LogNames) {
  for (const open_case& c : open_cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file(c.present), "log\n");
    auto r = run_child(dir.path(), [&] {
      open_unit(10, c.field, open_status::old);
      show(read_all(find_unit(10)));
      stop_run();
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out.empty() ? "" : c.out + "\r\n");
    // The report's location line follows its text line.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.err.empty(), c.err.empty());
    // A failed log open leaves the result files alone.
    EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
  }
}

TEST(OpenUnit, StandardInputIsUnitFive) {
  scratch_dir dir;
  test::child_options opt;
  opt.input = "dialogue\r\nline two\n";
  auto r = run_child(
      dir.path(),
      [] {
        show(read_all(find_unit(5)));
        stop_run();
      },
      opt);
  EXPECT_EQ(r.out, "dialogue\r\nline two\n\r\n");  // bytes as they come:
                                                   // cutting is the reader's
  EXPECT_EQ(r.status, 0);
}

TEST(OpenUnit, ReadingALogLeavesItUnchanged) {
  scratch_dir dir;
  std::string log = "1 2 3 4 5 6 7\r\n2 3 4 5 6 7 8\r\n";
  write_file(dir.file("oxts.log"), log);
  ASSERT_EQ(::chmod(dir.file("oxts.log").c_str(), 0444), 0);
  auto r = run_child(dir.path(), [] {
    open_unit(10, "oxts.log", open_status::old);
    show(std::to_string(read_all(find_unit(10)).size()));
    stop_run();
  });
  EXPECT_EQ(r.out, "30\r\n");
  EXPECT_EQ(read_file(dir.file("oxts.log")), log);
  EXPECT_EQ(r.status, 0);
}

// The first read of a directory: the report names the read, not the open.
std::string read_directory() {
  open_unit(10, "logs", open_status::old);
  return read_all(find_unit(10));
}
constexpr unsigned read_line = __LINE__ - 2;

TEST(Activation, DirectoryIsErrorSeventyTwoAtTheFirstTransfer) {
  scratch_dir dir;
  ASSERT_EQ(::mkdir(dir.file("logs").c_str(), 0775), 0);
  auto r = run_child(dir.path(), [] {
    read_directory();
    stop_run();
  });
  EXPECT_EQ(r.err,
            "An I/O statement cannot be executed for a directory (unit=10).\r\n"
            " Error occurs at or near line " +
                std::to_string(read_line) + " of read_directory" + std::string(17, ' ') +
                "\r\nnavblend: unit 10, logs: a folder, not a file; looked for in " + dir.path() +
                "\r\n");
  EXPECT_EQ(r.status, 8);

  r = run_child(dir.path(), [] {
    open_unit(20, "logs", open_status::unknown);
    write_record(find_unit(20), " record");
    stop_run();
  });
  EXPECT_TRUE(
      r.err.starts_with("An I/O statement cannot be executed for a directory (unit=20).\r\n"))
      << r.err;
  EXPECT_EQ(r.status, 8);
}

TEST(Activation, RefusalsAreErrorTwentyTwo) {
  const struct {
    const char* name;
    const char* field;
    open_status status;
    const char* want;
    int exit;
  } cases[] = {
      {"create through a regular file", "plain/navblend.coo", open_status::unknown,
       "Not a directory (open, errno=20, unit=20).\r\n", 12},
      {"old through a regular file", "plain/oxts.log", open_status::old,
       "The value of the STATUS specifier in an OPEN statement does not match "
       "the file status "
       "(unit=20).\r\n",
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("plain"), "not a directory\n");
    auto r = run_child(dir.path(), [&] {
      open_unit(20, c.field, c.status);
      write_record(find_unit(20), " record");
      stop_run();
    });
    EXPECT_TRUE(r.err.starts_with(std::string(c.want) + " Error occurs at or near line ")) << r.err;
    EXPECT_EQ(r.status, c.exit);
  }
}

// These go through the record reader for the typed line.
struct prompt_case {
  const char* name;
  const char* input;
  std::string out;
  std::string err_start;
  int status;
};

const std::string prompt10 = "Please enter file name\r\n UNIT 10:";

const prompt_case prompt_cases[] = {
    {"name typed", "oxts.log\n", "banner" + prompt10 + "\r\nlog\r\n", "", 0},
    {"typed with trailing blanks and CR LF", "oxts.log   \r\n", "banner" + prompt10 + "\r\nlog\r\n",
     "", 0},
    {"blank line, then a name", "   \noxts.log\n", "banner" + prompt10 + prompt10 + "\r\nlog\r\n",
     "", 0},
    {"invalid, then a name", "a//b\noxts.log\n", "banner" + prompt10 + prompt10 + "\r\nlog\r\n", "",
     0},
    {"input ends", "", "banner" + prompt10 + "\r\n",
     "An endfile record was detected in a READ statement (unit= 5).\r\n", 12},
};

TEST(OpenUnit, BlankFieldAsksForTheName) {
  for (const prompt_case& c : prompt_cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("oxts.log"), "log");
    test::child_options opt;
    opt.input = c.input;
    auto r = run_child(
        dir.path(),
        [] {
          // The prompt does not end a pending console line.
          write_record(find_unit(6), " banner");
          open_unit(10, std::string(72, ' '), open_status::old);
          show(read_all(find_unit(10)));
          stop_run();
        },
        opt);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace
}  // namespace nb
