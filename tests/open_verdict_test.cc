// tests/open_verdict_test.cc: what the open of a log or a result file meets,
// and the line that says it after a report.
#include "textio/open_verdict.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/fixtures.h"

namespace nb {
namespace {

using test::scratch_dir;
using test::write_file;

// Builds a judgement with only the verdict and errno set; the other fields keep their defaults.
// Only the unreadable and no_new_file cases give an errno, and the line shows its text in
// parentheses, for example EACCES as "(Permission denied)".
open_judgement verdict(open_verdict v, int os_errno = 0) {
  open_judgement j;
  j.verdict = v;
  j.os_errno = os_errno;
  return j;
}

// Every case passes the same folder, "/data/day1", and a 512-byte buffer, so no expected line is
// cut. The missing and directory verdicts name that folder, the others give a remedy instead, and
// a fine verdict composes nothing.
TEST(OpenVerdict, LineNamesTheUnitItsFileAndTheRemedy) {
  const struct {
    const char* name;
    open_judgement j;
    int unit;
    std::string file;
    std::string want;
  } cases[] = {
      {"fine: nothing to say", verdict(open_verdict::fine), 20, "navblend.coo", ""},
      {"a missing log", verdict(open_verdict::missing), 11, "egi.txt",
       "navblend: unit 11, egi.txt: no such file; looked for in /data/day1"},
      {"a byte-order mark in the name shows escaped", verdict(open_verdict::missing), 11,
       "\xEF\xBB\xBF"
       "egi.txt",
       "navblend: unit 11, \\xEF\\xBB\\xBFegi.txt: no such file; looked for in /data/day1"},
      {"a folder under a result file's name", verdict(open_verdict::directory), 21, "navblend.dif",
       "navblend: unit 21, navblend.dif: a folder, not a file; looked for in /data/day1"},
      {"a log that cannot be opened", verdict(open_verdict::unreadable, EACCES), 10, "oxts.txt",
       "navblend: unit 10, oxts.txt: the file cannot be read (Permission denied); make it "
       "readable, or name another"},
      {"a result file marked read-only", verdict(open_verdict::read_only), 21, "navblend.dif",
       "navblend: unit 21, navblend.dif: the file is marked read-only: the merge keeps it as it is "
       "and fails with status 12; make it writable or move it away"},
      {"a folder that takes no new file", verdict(open_verdict::no_new_file, EROFS), 20,
       "navblend.coo",
       "navblend: unit 20, navblend.coo: the working folder takes no new file (Read-only file "
       "system): the merge writes each result file as a new file beside the old one and fails; "
       "run it in a folder you may write to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[512];
    // The returned count is the length of the line, so the string is built from buf and n and
    // never relies on a terminator.
    const std::size_t n = compose_verdict_line(c.j, c.unit, c.file, "/data/day1", buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), c.want);
  }
}

// The size given is 20 while the buffer holds 24. The line stops after "navblend: unit 21, n",
// exactly 20 characters, and the four '#' bytes after it must survive, so no terminator or byte
// goes past the size.
TEST(OpenVerdict, LineIsCutAtItsBuffer) {
  char buf[24];
  std::fill(std::begin(buf), std::end(buf), '#');
  const std::size_t n =
      compose_verdict_line(verdict(open_verdict::read_only), 21, "navblend.dif", "", buf, 20);
  EXPECT_EQ(std::string(buf, n), "navblend: unit 21, n");
  EXPECT_EQ(std::string(buf + 20, 4), "####") << "nothing written past the size";
}

// Runs in a scratch folder as the working one, and back after.
class in_scratch {
 public:
  // The member dir is built before this body runs, so its folder exists to enter. If getcwd fails,
  // the way back falls to "/".
  in_scratch() {
    char here[4096];
    back_ = ::getcwd(here, sizeof here) != nullptr ? here : "/";
    EXPECT_EQ(::chdir(dir.path().c_str()), 0);
  }
  // The chdir back runs before dir's destructor, so the process has left the scratch folder by the
  // time that folder goes away.
  ~in_scratch() { (void)::chdir(back_.c_str()); }
  scratch_dir dir;

 private:
  std::string back_;
};

TEST(OpenVerdict, JudgesALogAsItsOpenAndFirstReadMeetIt) {
  in_scratch s;
  write_file("oxts.txt", "10 1 2 3 4 5 6\n");
  write_file("navblend.coo", "old\n");
  ASSERT_EQ(::mkdir("logs", 0755), 0);
  // A hard link and a symbolic link reach navblend.coo under other names. The cases below still
  // expect result_file "navblend.coo", so the match against the result files is not made on the
  // text of the name.
  ASSERT_EQ(::link("navblend.coo", "hard.txt"), 0);
  ASSERT_EQ(::symlink("navblend.coo", "soft.txt"), 0);
  // Each judgement is checked against these result-file names. A log that is one of them is still
  // judged fine, and result_file names which one it is.
  constexpr const char* results[] = {"navblend.coo", "navblend.dif"};
  const struct {
    const char* name;
    open_verdict want;
    const char* result_file;
  } cases[] = {
      {"oxts.txt", open_verdict::fine, nullptr},
      {"none.txt", open_verdict::missing, nullptr},
      {"logs", open_verdict::directory, nullptr},
      {"oxts.txt ", open_verdict::missing, nullptr},  // a trailing blank is part of the name
      {"navblend.coo", open_verdict::fine, "navblend.coo"},
      {"./navblend.coo", open_verdict::fine, "navblend.coo"},
      {"hard.txt", open_verdict::fine, "navblend.coo"},
      {"soft.txt", open_verdict::fine, "navblend.coo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const open_judgement j = judge_log(c.name, results);
    EXPECT_EQ(j.verdict, c.want);
    EXPECT_STREQ(j.result_file == nullptr ? "" : j.result_file,
                 c.result_file == nullptr ? "" : c.result_file);
    // Without the third argument, every judgement must leave no handle open, whatever its verdict.
    EXPECT_EQ(j.kept, platform::no_handle) << "closed unless asked to keep it";
  }
  // Asked to keep it, the handle stays open at the start of the file, so the first four bytes read
  // are "10 1". The caller then owns the handle and closes it.
  const open_judgement kept = judge_log("oxts.txt", {}, true);
  ASSERT_NE(kept.kept, platform::no_handle);
  char bytes[4];
  std::size_t got = 0;
  EXPECT_EQ(platform::read(kept.kept, bytes, sizeof bytes, got), 0);
  EXPECT_EQ(std::string(bytes, got), "10 1");
  platform::close(kept.kept);
}

// The line after a report looks a log up without opening it: a FIFO with
// no writer would hold the open for ever.
TEST(OpenVerdict, LooksALogUpWithoutOpeningIt) {
  // The FIFO has no writer, so only a lookup that never opens it can return; "pipe" being judged
  // fine shows no open took place.
  in_scratch s;
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  ASSERT_EQ(::mkdir("logs", 0755), 0);
  const struct {
    const char* name;
    open_verdict want;
  } cases[] = {
      {"pipe", open_verdict::fine},
      {"logs", open_verdict::directory},
      {"none.txt", open_verdict::missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(look_up_log(c.name).verdict, c.want);
  }
}

// A name that does not exist is fine here because the run would make it new in a folder that takes
// a file. A read-only name is refused by its permission bits alone.
TEST(OpenVerdict, JudgesAResultFileAsTheRunsWritesMeetIt) {
  in_scratch s;
  write_file("navblend.coo", "old\n");
  write_file("navblend.dif", "old\n");
  ASSERT_EQ(::chmod("navblend.dif", 0444), 0);
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  const struct {
    const char* name;
    open_verdict want;
  } cases[] = {
      {"navblend.coo", open_verdict::fine},
      {"navblend.dif", open_verdict::read_only},  // the bits, whoever runs it
      {"folder", open_verdict::directory},
      {"none.coo", open_verdict::fine},  // made new in a folder that takes one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_result(c.name).verdict, c.want);
  }
}

}  // namespace
}  // namespace nb
