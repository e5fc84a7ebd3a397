// tests/streams_test.cc: lines without an end, result files that are streams,
// one FIFO named as both logs, waits an interrupt must end, and a log's text
// shown on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/journey.h"
#include "support/process.h"
#include "support/whole_run.h"
#include "textio/free_in.h"
#include "textio/plain_in.h"
#include "textio/records.h"
#include "textio/terminal_text.h"

namespace nb::test {
namespace {

const std::string opened = journey::banner + journey::echo;
const std::string in_oxts = opened + journey::oxts_reading;
const std::string in_egi = in_oxts + journey::oxts_stats + journey::egi_reading;

std::string no_memory(const char* unit) {
  return std::string("Cannot allocate memory (read, errno=12, unit=") + unit + ").\n@where\n";
}

std::string interrupted(const char* name) {
  return std::string("navblend: interrupted by ") + name +
         "; the result files hold only the records written before it\n";
}

constexpr std::pair<int, const char*> interrupts[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// ---- The longest record ------------------------------------------------------

// A record of exactly the longest length is handed out; one byte more is
// refused as a record longer than the memory, whatever the line end, the
// buffer's first size and the size of the source's pieces.
TEST(RecordBound, LongestRecordIsTakenOneByteMoreIsRefused) {
  struct shape {
    std::size_t first_block, chunk;
  };
  for (bool console : {true, false})
    for (std::size_t extra : {0, 1})
      for (const char* end : {"\n", "\r\n", ""})
        for (shape sh : {shape{input_block, SIZE_MAX}, shape{1000, 4096}}) {
          const std::size_t len = longest_record + extra;
          SCOPED_TRACE(testing::Message()
                       << (console ? "console" : "log") << ", length " << len << ", end \""
                       << (*end == '\r'   ? "CR LF"
                           : *end == '\n' ? "LF"
                                          : "none")
                       << "\", block " << sh.first_block);
          std::string bytes(len, '7');
          bytes += end;
          if (*end != '\0') bytes += "1 2\n";
          read_state s;
          memory_bytes src{bytes, sh.chunk};
          const auto rec = cut_record(s, console, &pull_memory, &src, sh.first_block);
          if (extra > 0) {
            EXPECT_FALSE(rec.has_value());
            EXPECT_TRUE(s.out_of_memory);
            EXPECT_FALSE(cut_record(s, console, &pull_memory, &src, sh.first_block).has_value())
                << "nothing is handed out after the refusal";
            continue;
          }
          ASSERT_TRUE(rec.has_value());
          EXPECT_EQ(rec->size(), len);
          EXPECT_FALSE(s.out_of_memory);
          if (*end != '\0') {
            EXPECT_EQ(cut_record(s, console, &pull_memory, &src, sh.first_block), "1 2");
          }
        }
}

// The buffer's growth never outruns the bound by much: an endless source
// is refused after a few MiB, not when the memory is gone.
TEST(RecordBound, EndlessSourceIsRefusedEarly) {
  struct endless {
    std::size_t given = 0;
    static std::size_t pull(void* ctx, char* dst, std::size_t n) {
      auto& e = *static_cast<endless*>(ctx);
      std::memset(dst, '5', n);
      e.given += n;
      return n;
    }
  } src;
  read_state s;
  EXPECT_FALSE(cut_record(s, false, &endless::pull, &src).has_value());
  EXPECT_TRUE(s.out_of_memory);
  EXPECT_LE(src.given, 4 * longest_record);
  EXPECT_LE(s.cap, 4 * longest_record);
}

// The fast path of a log record takes only records the general reader
// takes: one past the bound that already sits whole in a large buffer is
// left to the general reader, which refuses it.
TEST(RecordBound, FastPathLeavesAnOverlongRecordToTheGeneralReader) {
  const std::string bytes = "0\n1 2 3" + std::string(longest_record, ' ') + "\n";
  read_state s;
  memory_bytes src{bytes, SIZE_MAX};
  const std::size_t big = 3 * longest_record;
  ASSERT_EQ(cut_record(s, false, &pull_memory, &src, big), "0");
  double v[3] = {};
  const in_item items[] = {&v[0], &v[1], &v[2]};
  EXPECT_FALSE(take_plain_record(s, items));
  EXPECT_FALSE(cut_record(s, false, &pull_memory, &src, big).has_value());
  EXPECT_TRUE(s.out_of_memory);
}

// ---- Endless lines in whole runs ---------------------------------------------

TEST(Streams, EndlessLinesEndTheRunForWantOfMemory) {
  const std::string too_long(longest_record + 1, '9');
  const whole_run cases[] = {
      {.name = "the OXTS log is an endless device",
       .dialogue = "egi.txt\n/dev/zero\n0 0 t 0\n",
       .out = in_oxts,
       .err = no_memory("10"),
       .status = 12,
       .dif = holding(""),
       .coo = holding(""),
       .posix_only = true},
      {.name = "an EGI line one byte past the longest record",
       .egi = journey::first_lines(journey::egi, 2) + too_long + "\n",
       .out = in_egi,
       .err = no_memory("11"),
       .status = 12,
       .dif = holding(journey::first_lines(journey::dif, 1)),
       .coo = holding("")},
      {.name = "a last OXTS line past the longest record, without a line end",
       .oxts = journey::first_lines(journey::oxts, 1) + too_long,
       .out = in_oxts,
       .err = no_memory("10"),
       .status = 12,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "a dialogue line past the longest record",
       .dialogue = too_long + "\noxts.txt\n0 0 t 0\n",
       .out = journey::banner,
       .err = no_memory(" 5"),
       .status = 12},
      {.name = "a name typed at the prompt past the longest record",
       .dialogue = "egi.txt\n\n0 0 t 0\n" + too_long + "\n",
       .out = journey::banner +
              "draping time constant OXTS to EGI (sec):    0.0Please enter file name\n UNIT 10:\n",
       .err = no_memory(" 5"),
       .status = 12},
  };
  for (const auto& c : cases) check_run(c);
}

TEST(Streams, CheckTellsOfEndlessLines) {
  struct check_case {
    const char* name;
    std::string dialogue;
    std::string finding;
  };
  const check_case cases[] = {
      {"the OXTS log is an endless device", "egi.txt\n/dev/zero\n0 0 t 0\n",
       "/dev/zero:1: error: the log cannot be read past here; the merge stops with \"Cannot "
       "allocate memory (read, errno=12, unit=10).\""},
      {"the EGI log's third line is too long", "egi.txt\noxts.txt\n0 0 t 0\n",
       "egi.txt:3: error: the log cannot be read past here; the merge stops with \"Cannot "
       "allocate memory (read, errno=12, unit=11).\""},
      {"the dialogue's second line is too long",
       "egi.txt\n" + std::string(longest_record + 1, 'o') + "\n0 0 t 0\n",
       "d:2: error: the line is longer than any record the merge reads; the merge stops with "
       "\"Cannot allocate memory (read, errno=12, unit= 5).\""},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), journey::oxts);
    write_file(dir.file("egi.txt"),
               journey::first_lines(journey::egi, 2) + std::string(longest_record + 1, '8') + "\n");
    write_file(dir.file("d"), c.dialogue);
    const run_result r = run_program(NAVBLEND_BIN, {"--check", "d"}, dir.path(), "");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.out.find(c.finding + "\r\n"), std::string::npos) << r.out;
  }
}

// ---- Waits that an interrupt ends --------------------------------------------

// What the kernel says the process waits in ("pipe_read", "wait_for_partner"
// for a FIFO's open, ...); "" once it has ended.
std::string waiting_in(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls until pred holds, for at most ten seconds; false then. Only the
// moment the test may act is waited for, never an outcome.
template <class pred>
bool wait_until(pred ready) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The run must end by itself after the signal: a run that goes on waiting
// is a failure, not a hung test.
run_result finish_within(started_program& p, int seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (p.running() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (p.running()) {
    ADD_FAILURE() << "the run did not end after the interrupt";
    p.send_signal(SIGKILL);
  }
  return p.finish();
}

// The OXTS log is a FIFO that gives half a MiB of a line and no line end,
// then nothing more while it stays open: the interrupt ends the merge and
// the check in the middle of the line, whether it comes while they read or
// while they wait.
TEST(Streams, InterruptEndsTheReadingOfALongLine) {
  for (bool check : {false, true})
    for (auto [sig, name] : interrupts) {
      SCOPED_TRACE(testing::Message() << (check ? "--check, " : "merge, ") << name);
      scratch_dir dir;
      write_file(dir.file("egi.txt"), journey::egi);
      write_file(dir.file("d"), "egi.txt\noxts.fifo\n0 0 t 0\n");
      ASSERT_EQ(::mkfifo(dir.file("oxts.fifo").c_str(), 0644), 0);
      launch how{.dir = dir.path()};
      how.command = check ? std::vector<std::string>{NAVBLEND_BIN, "--check", "d"}
                          : std::vector<std::string>{NAVBLEND_BIN, "d"};
      started_program p(how);
      const int fd = open_fifo_for_writing(dir.file("oxts.fifo"), p);
      ASSERT_GE(fd, 0);
      const std::string part(longest_record / 2, '1');
      std::string_view rest = part;
      while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        ASSERT_GT(n, 0);
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      p.send_signal(sig);
      const run_result r = finish_within(p, 10);
      ::close(fd);
      EXPECT_EQ(r.status, 128 + sig);
      if (check) {
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        continue;
      }
      EXPECT_EQ(r.out, dos(in_oxts));
      EXPECT_EQ(r.err, dos(interrupted(name)));
      EXPECT_EQ(read_file(dir.file("navblend.dif")), "");
      EXPECT_EQ(read_file(dir.file("navblend.coo")), "");
    }
}

// `navblend DIALOGUE` where DIALOGUE is a FIFO no one writes: the open
// waits, and an interrupt ends it as it ends every other wait.
TEST(Streams, InterruptEndsTheWaitForTheDialogueFile) {
  for (bool check : {false, true})
    for (auto [sig, name] : interrupts) {
      SCOPED_TRACE(testing::Message() << (check ? "--check, " : "merge, ") << name);
      scratch_dir dir;
      ASSERT_EQ(::mkfifo(dir.file("d.fifo").c_str(), 0644), 0);
      launch how{.dir = dir.path()};
      how.command = check ? std::vector<std::string>{NAVBLEND_BIN, "--check", "d.fifo"}
                          : std::vector<std::string>{NAVBLEND_BIN, "d.fifo"};
      started_program p(how);
      if (!wait_until([&] { return waiting_in(p.pid()) == "wait_for_partner"; }))
        GTEST_SKIP() << "this kernel does not tell where a process waits";
      p.send_signal(sig);
      const run_result r = finish_within(p, 10);
      EXPECT_EQ(r.status, 128 + sig);
      EXPECT_EQ(r.out, "");
      if (check) {
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.err, dos(interrupted(name)));
      }
      EXPECT_FALSE(file_exists(dir.file("navblend.dif")));
      EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
    }
}

// ---- FIFOs among the logs and the results ------------------------------------

TEST(Streams, FifosAsLogsAndResultsThatNoOneReads) {
  const std::string both =
      " are one FIFO, whose bytes can be read only once; no file was created or changed\n";
  const whole_run cases[] = {
      // Read as the OXTS log, the FIFO would have nothing left for the EGI
      // log, whose open then waited for ever.
      {.name = "one FIFO named as both logs",
       .dialogue = "log.fifo\nlog.fifo\n0 0 t 0\n",
       .out = opened,
       .err = "navblend: the OXTS log log.fifo and the EGI log log.fifo" + both,
       .status = 1,
       .dif = absent(),
       .coo = absent(),
       .posix_only = true,
       .posix = {.fifos = {"log.fifo"}}},
      {.name = "one FIFO named as both logs in two spellings",
       .dialogue = "./log.fifo\nlog.fifo\n0 0 t 0\n",
       .out = opened,
       .err = "navblend: the OXTS log log.fifo and the EGI log ./log.fifo" + both,
       .status = 1,
       .dif = absent(),
       .coo = absent(),
       .posix_only = true,
       .posix = {.fifos = {"log.fifo"}}},
      // With no reader at a result FIFO the run never wrote, its end has
      // nothing to wait for.
      {.name = "result FIFOs without a reader, the run stops in the OXTS phase",
       .oxts = "10.00 1.0 2.0 x\n",
       .out = in_oxts,
       .err = "Invalid decimal character x was detected (unit=10).\n"
              "(the relative position causing an error in a record = 15 )\n"
              "10.00 1.0 2.0 x\n"
              "              ?\n@where\n"
              "navblend: oxts.txt:1:15: this record\n",
       .status = 4,
       .dif = a_fifo(),
       .coo = a_fifo(),
       .posix_only = true,
       .posix = {.fifos = {"navblend.dif", "navblend.coo"}}},
      {.name = "result FIFOs without a reader, the OXTS log is missing",
       .oxts = std::nullopt,
       .out = opened,
       .err = "The value of the STATUS specifier in an OPEN statement does not match the file "
              "status (unit=10).\n@where\n"
              "navblend: unit 10, oxts.txt: no such file; looked for in @dir\n",
       .status = 8,
       .dif = a_fifo(),
       .coo = a_fifo(),
       .posix_only = true,
       .posix = {.fifos = {"navblend.dif", "navblend.coo"}}},
  };
  for (const auto& c : cases) check_run(c);
}

// The check finds what the merge would stop at, and reads neither log: the
// writer's bytes stay for the run that is meant to get them.
TEST(Streams, CheckTellsOfOneFifoAsBothLogs) {
  scratch_dir dir;
  ASSERT_EQ(::mkfifo(dir.file("log.fifo").c_str(), 0644), 0);
  write_file(dir.file("d"), "log.fifo\nlog.fifo\n0 0 t 0\n");
  started_program p({.command = {NAVBLEND_BIN, "--check", "d"}, .dir = dir.path()});
  const int writer = open_fifo_for_writing(dir.file("log.fifo"), p);
  ASSERT_GE(writer, 0);
  const run_result r = p.finish();
  ::close(writer);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, dos("d:2: error: the OXTS log and the EGI log are one FIFO, whose bytes can be "
                       "read only once; the merge stops before it reads either; give each log "
                       "its own file or FIFO\n"
                       "navblend --check: 1 error, no warnings\n"));
  EXPECT_EQ(r.err, "");
}

// A reader waits at a result FIFO the run opened but never wrote: at the
// end of the run it sees the end of the data instead of waiting for ever.
// The reader is there before the run starts (opened without waiting for a
// writer); a writer that came and went shows as a hang-up.
TEST(Streams, ReaderOfAResultFifoTheRunNeverWroteSeesTheEnd) {
  struct never_written {
    const char* name;
    const char* fifo;
    std::string oxts, egi;
    std::string out, err;
    int status;
    std::string other;  // the other result file afterwards
  };
  const std::string bad_oxts = "10.00 1.0 2.0 x\n";
  const std::string oxts_report =
      "Invalid decimal character x was detected (unit=10).\n"
      "(the relative position causing an error in a record = 15 )\n"
      "10.00 1.0 2.0 x\n              ?\n";
  const std::string egi_cut = journey::first_lines(journey::egi, 2) + "x\n";
  const std::string egi_report =
      "Invalid decimal character x was detected (unit=11).\n"
      "(the relative position causing an error in a record = 1 )\nx\n?\n";
  const never_written cases[] = {
      {"the run stops in the OXTS phase", "navblend.coo", bad_oxts, journey::egi, in_oxts,
       oxts_report, 4, ""},
      {"the run stops in the OXTS phase", "navblend.dif", bad_oxts, journey::egi, in_oxts,
       oxts_report, 4, ""},
      {"the run stops in the EGI phase after a difference record", "navblend.coo", journey::oxts,
       egi_cut, in_egi, egi_report, 4, journey::first_lines(journey::dif, 1)},
  };
  for (const never_written& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fifo << ": " << c.name);
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), c.oxts);
    write_file(dir.file("egi.txt"), c.egi);
    ASSERT_EQ(::mkfifo(dir.file(c.fifo).c_str(), 0644), 0);
    const int reader = ::open(dir.file(c.fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const run_result r = run_navblend(dir.path(), journey::dialogue);
    pollfd pf{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&pf, 1, 0), 1) << "the reader was never given the end";
    EXPECT_TRUE((pf.revents & POLLHUP) != 0);
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "the run wrote to the FIFO";
    ::close(reader);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, dos(c.out));
    // The report, then the line that says where in the log the value lies.
    const std::string err = mark_locations(r.err);
    const std::string report = dos(c.err + "@where\n");
    EXPECT_EQ(err.substr(0, report.size()), report);
    const std::string where = err.substr(std::min(report.size(), err.size()));
    EXPECT_TRUE(where.starts_with("navblend: ") && where.ends_with(": this record\r\n") &&
                where.find('\n') == where.size() - 1)
        << where;
    const bool coo = std::string_view(c.fifo) == "navblend.coo";
    EXPECT_EQ(read_file(dir.file(coo ? "navblend.dif" : "navblend.coo")), dos(c.other));
  }
}

// A journey long enough that its corrected records overfill a pipe.
std::pair<std::string, std::string> long_journey(long records) {
  constexpr long t0 = 100000000;
  std::string oxts, egi = "9.9999999 0 0 0 0 0 0 0\n";
  for (long k = 0; k < records; ++k) {
    journey::put_time(oxts, t0 + 4 * k);
    oxts += " 0.5 0.25 100 1 -1 90\n";
    journey::put_time(egi, t0 + 4 * k + 2);
    egi += " 0.4 0.2 0 0.5 -0.5 80 99\n";
  }
  return {oxts, egi};
}

// Exactly whole result records: a blank first, CR LF last, no other line end.
bool whole_records_only(std::string_view s) {
  constexpr std::size_t record_bytes = 73;
  if (s.size() % record_bytes != 0) return false;
  for (std::size_t at = 0; at < s.size(); at += record_bytes) {
    const std::string_view r = s.substr(at, record_bytes);
    if (r[0] != ' ' || r.substr(71) != "\r\n") return false;
    if (r.substr(0, 71).find_first_of("\r\n") != std::string_view::npos) return false;
  }
  return true;
}

// navblend.coo is a FIFO whose reader does not read: the run fills the pipe
// and waits in a write. The interrupt comes then; the reader, reading all
// afterwards, gets whole records only, and the run ends as interrupted.
TEST(Streams, InterruptedWriteToAResultFifoLeavesWholeRecords) {
  const auto [oxts, egi] = long_journey(3000);
  for (auto [sig, name] : interrupts) {
    SCOPED_TRACE(name);
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), oxts);
    write_file(dir.file("egi.txt"), egi);
    ASSERT_EQ(::mkfifo(dir.file("navblend.coo").c_str(), 0644), 0);
    const int reader = ::open(dir.file("navblend.coo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Two pages: a block of 8192 bytes fills it exactly, and the next write
    // waits with nothing moved, which the interrupt breaks off.
    ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 8192), 8192);
    started_program p({.dir = dir.path(), .input = journey::dialogue});
    // "pipe_write", or "anon_pipe_write" on newer kernels.
    const bool full_and_waiting =
        wait_until([&] { return waiting_in(p.pid()).ends_with("pipe_write"); });
    if (!full_and_waiting) {
      ::close(reader);
      GTEST_SKIP() << "the run never waited in a write to the full pipe that this kernel shows";
    }
    p.send_signal(sig);
    ::fcntl(reader, F_SETFL, 0);
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    ::close(reader);
    const run_result r = finish_within(p, 10);
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(r.err, dos(interrupted(name)));
    EXPECT_FALSE(got.empty());
    EXPECT_TRUE(whole_records_only(got)) << got.size() << " bytes that are not whole records";
  }
}

// ---- A log's text on a terminal ----------------------------------------------

TEST(TerminalText, BytesATerminalWouldObeyAreEscaped) {
  struct escape_case {
    const char* name;
    std::string text, shown;
    std::size_t width;
  };
  const escape_case cases[] = {
      {"plain text stays", "10.50 1.2 x", "10.50 1.2 x", 11},
      {"a tab stays", "1\t2", "1\t2", 3},
      {"an escape sequence that retitles the window", "a\x1b]0;t\x07z", "a\\x1b]0;t\\x07z", 14},
      {"clear screen", "\x1b[2J", "\\x1b[2J", 7},
      {"NUL, CR, LF, DEL", std::string("\0\r\n\x7f", 4), "\\x00\\x0d\\x0a\\x7f", 16},
      {"UTF-8 letters stay", "Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x98\x80",
       "Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x98\x80", 10},
      {"a C1 control in UTF-8 (CSI)",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b2J", 11},
      {"a lone 8-bit CSI",
       "\x9b"
       "2J",
       "\\x9b2J", 6},
      {"a Latin-1 byte outside UTF-8", "Z\xfcrich", "Z\\xfcrich", 9},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf", 8},
      {"a UTF-16 surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", 12},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", 16},
      {"a character cut short at the end", "ok\xe2\x82", "ok\\xe2\\x82", 10},
  };
  for (const escape_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown;
    put_escaped(c.text, [&shown](std::string_view piece) { shown += piece; });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(escaped_width(c.text), c.width);
  }
}

// A record with an escape sequence in a value: error 173 shows it raw in a
// pipe, as the report always has, and escaped on a terminal, with the mark
// under the offending character as shown.
TEST(TerminalText, ReportShowsControlCharactersEscapedOnATerminalOnly) {
  const std::string record = "10.50 1.2\x1b]0;x\x07 2.2 102.0 0.5 -0.5 180.0";
  const std::string oxts = "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n" + record + "\n";
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipes");
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), oxts);
    write_file(dir.file("egi.txt"), journey::egi);
    launch how{.dir = dir.path(), .input = journey::dialogue};
    if (terminal) how.out = how.err = via::terminal;
    const run_result r = run(how);
    EXPECT_EQ(r.status, 4);
    const std::string shown =
        terminal ? "10.50 1.2\\x1b]0;x\\x07 2.2 102.0 0.5 -0.5 180.0" : record;
    const std::string report =
        std::string("Invalid decimal character ") + (terminal ? "\\x1b" : "\x1b") +
        " was detected (unit=10).\n"
        "(the relative position causing an error in a record = 10 )\n" +
        shown + "\n" + std::string(9, ' ') + "?\n@where\nnavblend: oxts.txt:2:10: this record\n";
    // On one terminal the report ends the pending console line first.
    EXPECT_EQ(mark_locations(terminal ? r.out : r.err), dos(terminal ? in_oxts + report : report));
  }
}

// The check's findings quote the log: on a terminal its control characters
// are escaped, in a pipe they pass as they are.
TEST(TerminalText, CheckFindingsShowControlCharactersEscapedOnATerminalOnly) {
  const std::string oxts = "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n10.50 1.2\x1b[2J 2.2\n";
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipes");
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), oxts);
    write_file(dir.file("egi.txt"), journey::egi);
    write_file(dir.file("d"), journey::dialogue);
    launch how{.command = {NAVBLEND_BIN, "--check", "d"}, .dir = dir.path()};
    if (terminal) how.out = via::terminal;
    const run_result r = run(how);
    EXPECT_EQ(r.status, 2);
    const std::string finding = std::string("oxts.txt:2:10: error: Invalid decimal character ") +
                                (terminal ? "\\x1b" : "\x1b") + " was detected (unit=10).\r\n";
    EXPECT_NE(r.out.find(finding), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b') != std::string::npos, !terminal) << "the ESC byte itself";
  }
}

}  // namespace
}  // namespace nb::test
