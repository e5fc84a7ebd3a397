// tests/faults_test.cc: result files and logs that fail the real binary: a
// full device, a file size limit, a full file system, a directory, a name
// that cannot be made, files removed or cut while the run goes on. Each
// gives its report and exit status; a result file afterwards holds whole
// records (or what it held before, when no record reached it) and the logs
// are never changed.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"
#include "support/journey.h"
#include "support/process.h"
#include "support/whole_run.h"
#include "textio/decimal.h"

namespace nb::test {
namespace {

using namespace journey;

// Rows of support/whole_run.h: the journey's logs and dialogue unless a row
// says otherwise; texts written with "\n" for CR LF, "@where" in a standard
// error for a location line.

// ---- Expected texts -----------------------------------------------------------

std::string failed(const char* what, int os_errno, const char* operation, const char* unit) {
  return std::string(what) + " (" + operation + ", errno=" + std::to_string(os_errno) +
         ", unit=" + unit + ").\n";
}
const std::string where = "@where\n";

// The example journey of examples/: 97 difference records (7081 bytes, less
// than a block) and 9601 coordinate records.
struct example_journey {
  std::string dir = std::string(NAVBLEND_SOURCE_DIR) + "/examples/";
  std::string oxts = read_file(dir + "oxts.txt");
  std::string egi = read_file(dir + "egi.txt");
  std::string dialogue = read_file(dir + "dialogue.txt");
  std::string console = from_dos(read_file(dir + "expected/console.txt"));
  std::string dif = from_dos(read_file(dir + "expected/navblend.dif"));
  std::string coo = from_dos(read_file(dir + "expected/navblend.coo"));
};

// Two OXTS records an hour apart and 200 EGI records between them: the
// difference file passes a block (113 records) while the EGI log is read.
std::string egi_200_in_an_hour() {
  std::string egi = "9.0 0 0 0 0 0 0 0\n";
  for (int k = 1; k <= 200; ++k)
    egi += "10." + std::to_string(1000 + k).substr(1) + " 0 0 0 0 0 0 0\n";
  return egi;
}

// ---- A report ends with what the check says of its cause ---------------------

const std::string bom = "\xEF\xBB\xBF";
const std::string bom_words =
    "the dialogue starts with a byte-order mark (EF BB BF), which the merge takes as the first "
    "three characters of the EGI log's name, so that log is not found; save the dialogue as "
    "UTF-8 without a byte-order mark\n";
const std::string no_egi =
    "The value of the STATUS specifier in an OPEN statement does not match the file status "
    "(unit=11).\n@where\n";

// Text as an editor saves it in UTF-16, little-endian, with its mark.
std::string utf16le(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (char c : text) out += {c, '\0'};
  return out;
}

TEST(Faults, ReportsEndWithTheChecksWordsForTheirCause) {
  // The third line of a UTF-16 dialogue as the merge reads it: the NUL
  // after the second line's LF first.
  const std::string third = std::string(1, '\0') + utf16le("0 0 t 0").substr(2);
  const whole_run cases[] = {
      {.name = "a byte-order mark before the dialogue: shown escaped, then the remedy",
       .dialogue = bom + journey::dialogue,
       .out = banner + echo,
       .err = no_egi +
              "navblend: unit 11, \\xEF\\xBB\\xBFegi.txt: no such file; looked for in @dir\n" +
              "navblend: <stdin>:1: " + bom_words,
       .status = 8,
       .dif = absent(),
       .coo = absent()},
      {.name = "a byte-order mark in a dialogue file: the file is named",
       .more_files = {{"d.txt", bom + journey::dialogue}},
       .args = {"d.txt"},
       .out = banner + echo,
       .err = no_egi +
              "navblend: unit 11, \\xEF\\xBB\\xBFegi.txt: no such file; looked for in @dir\n" +
              "navblend: d.txt:1: " + bom_words,
       .status = 8,
       .dif = absent(),
       .coo = absent()},
      {.name = "a UTF-16 dialogue: the parameter record's NUL, then the form",
       .dialogue = utf16le(journey::dialogue),
       .out = banner,
       .err = std::string("Invalid decimal character ") + '\0' +
              " was detected (unit= 5).\n(the relative position causing an error in a record = 1 "
              ")\n" +
              third + "\n?\n@where\nnavblend: <stdin>:3:1: this record\n" +
              "navblend: <stdin>:1: the dialogue is saved as UTF-16 (two bytes a character): the "
              "merge reads bytes, so every name holds NUL bytes and no log is found; save the "
              "dialogue as plain text (ASCII or UTF-8)\n",
       .status = 4,
       .dif = absent(),
       .coo = absent()},
      {.name = "a log given as the dialogue",
       .dialogue = "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\noxts.txt\n0 0 t 0\n",
       .out = banner + echo,
       .err = no_egi +
              "navblend: unit 11, 10.00 1.0 2.0 100.0 0.5 -0.5 170.0: no such file; looked for "
              "in @dir\n"
              "navblend: <stdin>:1: the first line holds 7 numbers: this looks like a log, not a "
              "dialogue; a dialogue names the EGI log on line 1 and the OXTS log on line 2, then "
              "gives the parameter record\n",
       .status = 8,
       .dif = absent(),
       .coo = absent()},
      {.name = "a folder that takes no new file: the unit in words",
       .run_in = "work",
       .dialogue = "../egi.txt\n../oxts.txt\n0 0 t 0\n",
       .out = banner + echo,
       .err = failed("Read-only file system", EROFS, "open", "20") + where +
              "navblend: unit 20, navblend.coo: the working folder takes no new file (Read-only "
              "file system): the merge writes each result file as a new file beside the old one "
              "and fails; run it in a folder you may write to\n",
       .status = 12,
       .dif = absent(),
       .coo = absent(),
       .posix_only = true,
       .posix = {.read_only_file_system = true}},
      {.name = "a coordinate file marked read-only",
       .old_coo = "old\n",
       .out = console(),
       .err = failed("Bad file descriptor", EBADF, "write", "20") +
              "navblend: unit 20, navblend.coo: the file is marked read-only: the merge keeps it "
              "as it is and fails with status 12; make it writable or move it away\n",
       .status = 12,
       .dif = holding(dif),
       .coo = unchanged(),
       .posix_only = true,
       .posix = {.read_only = "navblend.coo"}},
  };
  check_rows(cases);
}

// ---- Faults staged before the run -----------------------------------------------

TEST(Faults, ResultFilesThatFail) {
  const example_journey ex;
  const std::string no_space = failed("No space left on device", ENOSPC, "write", "21");
  const whole_run cases[] = {
      {.name = "the difference file links to a full device: the last write fails",
       .out = console(),
       .err = no_space,
       .status = 12,
       .dif = link_to("/dev/full"),
       .coo = holding(coo),
       .posix_only = true,
       .posix = {.links = {{"navblend.dif", "/dev/full"}}}},
      {.name = "the coordinate file links to a full device",
       .out = console(),
       .err = failed("No space left on device", ENOSPC, "write", "20"),
       .status = 12,
       .dif = holding(dif),
       .coo = link_to("/dev/full"),
       .posix_only = true,
       .posix = {.links = {{"navblend.coo", "/dev/full"}}}},
      {.name = "a full device takes no block of the difference file",
       .oxts = "10.0 1 2 3 4 5 6\n11.0 1 2 3 4 5 6\n",
       .egi = egi_200_in_an_hour(),
       .out = banner + echo + oxts_reading +
              "read      2 oxts data, time interval:  10.0000  11.0000\n"
              "average time spacing:****** sec, max gap:****** sec at  11.0000\n" +
              egi_reading,
       .err = no_space + where,
       .status = 12,
       .dif = link_to("/dev/full"),
       .coo = holding(""),
       .posix_only = true,
       .posix = {.links = {{"navblend.dif", "/dev/full"}}}},
      {.name = "a full device takes no block of the coordinate file",
       .oxts = ex.oxts,
       .egi = ex.egi,
       .dialogue = ex.dialogue,
       .out = first_lines(ex.console, 10),
       .err = failed("No space left on device", ENOSPC, "write", "20") + where,
       .status = 12,
       .dif = holding(ex.dif),
       .coo = link_to("/dev/full"),
       .posix_only = true,
       .posix = {.links = {{"navblend.coo", "/dev/full"}}}},
      // 16384 bytes hold 224 records and 32 bytes of the next: those go.
      {.name = "a file size limit cuts the coordinate file to whole records",
       .oxts = ex.oxts,
       .egi = ex.egi,
       .dialogue = ex.dialogue,
       .out = first_lines(ex.console, 10),
       .err = failed("File too large", EFBIG, "write", "20") + where,
       .status = 12,
       .dif = holding(ex.dif),
       .coo = holding(first_lines(ex.coo, 224)),
       .posix_only = true,
       .posix = {.file_size_limit = 16384}},
      // 4096 bytes hold 56 records: the coordinate file fails during the
      // draping, the difference file when the run ends.
      {.name = "a file size limit reached by both files",
       .oxts = ex.oxts,
       .egi = ex.egi,
       .dialogue = ex.dialogue,
       .out = first_lines(ex.console, 10),
       .err = failed("File too large", EFBIG, "write", "20") + where +
              failed("File too large", EFBIG, "write", "21"),
       .status = 12,
       .dif = holding(first_lines(ex.dif, 56)),
       .coo = holding(first_lines(ex.coo, 56)),
       .posix_only = true,
       .posix = {.file_size_limit = 4096}},
      {.name = "the difference file is a directory: 72 at its first record",
       .dirs = {"navblend.dif"},
       .out = banner + echo + oxts_reading + oxts_stats + egi_reading,
       .err = "An I/O statement cannot be executed for a directory (unit=21).\n" + where +
              "navblend: unit 21, navblend.dif: a folder, not a file; looked for in @dir\n",
       .status = 8,
       .dif = a_directory(),
       .coo = holding("")},
      {.name = "the coordinate file is a directory",
       .dirs = {"navblend.coo"},
       .out = banner + echo + oxts_reading + oxts_stats + egi_reading + egi_stats,
       .err = "An I/O statement cannot be executed for a directory (unit=20).\n" + where +
              "navblend: unit 20, navblend.coo: a folder, not a file; looked for in @dir\n",
       .status = 8,
       .dif = holding(dif),
       .coo = a_directory()},
      {.name = "the difference file cannot be made: its path runs through a file",
       .out = banner + echo,
       .err = failed("Not a directory", ENOTDIR, "open", "21") + where,
       .status = 12,
       .dif = link_to("egi.txt/navblend.dif"),
       .coo = holding(""),
       .posix_only = true,
       .posix = {.links = {{"navblend.dif", "egi.txt/navblend.dif"}}}},
      {.name = "the coordinate file cannot be made: no such directory",
       .out = banner + echo,
       .err = failed("No such file or directory", ENOENT, "open", "20") + where,
       .status = 12,
       .dif = absent(),
       .coo = link_to("gone/navblend.coo"),
       .posix_only = true,
       .posix = {.links = {{"navblend.coo", "gone/navblend.coo"}}}},
      // Opened read-only as its bits ask, so the write fails, and the file
      // keeps what it held.
      {.name = "a difference file marked read-only keeps its old content",
       .old_dif = "old\n",
       .out = console(),
       .err = failed("Bad file descriptor", EBADF, "write", "21") +
              "navblend: unit 21, navblend.dif: the file is marked read-only: the merge keeps it "
              "as it is and fails with status 12; make it writable or move it away\n",
       .status = 12,
       .dif = unchanged(),
       .coo = holding(coo),
       .posix_only = true,
       .posix = {.read_only = "navblend.dif"}},
      {.name = "standard output is a full device: the results are whole",
       .err = "An I/O error was detected (system call=fflush, unit= 6).\n",
       .status = 12,
       .dif = holding(dif),
       .coo = holding(coo),
       .posix_only = true,
       .posix = {.output_to = "/dev/full"}},
      // Standard output is settled before the report and fails there; its
      // failure is told where the end of the run meets it, after the report.
      {.name = "standard output is a full device and a log is missing",
       .egi = std::nullopt,
       .err = "The value of the STATUS specifier in an OPEN statement does not match the file "
              "status (unit=11).\n" +
              where + "navblend: unit 11, egi.txt: no such file; looked for in @dir\n" +
              "An I/O error was detected (system call=fflush, unit= 6).\n",
       .status = 12,
       .posix_only = true,
       .posix = {.output_to = "/dev/full"}},
      {.name = "standard error is closed: the report is lost, not the status",
       .oxts = "10.00 1.0 2.0 x\n",
       .out = banner + echo + oxts_reading,
       .status = 12,
       .dif = holding(""),
       .coo = holding(""),
       .posix_only = true,
       .posix = {.error_closed = true}},
  };
  check_rows(cases);
}

// An endless line in a small address space: refused at the longest record,
// long before the memory runs out, as a report, not a crash. Skipped in the
// sanitizer build, whose shadow memory needs far more room.
TEST(Faults, LineLongerThanTheMemory) {
  check_run({.name = "a log that is an endless device",
             .dialogue = "egi.txt\n/dev/zero\n0 0 t 0\n",
             .out = banner + echo + oxts_reading,
             .err = failed("Cannot allocate memory", ENOMEM, "read", "10") + where,
             .status = 12,
             .dif = holding(""),
             .coo = holding(""),
             .posix_only = true,
             .posix = {.memory_limit = 128 << 20}});
}

// ---- A full file system --------------------------------------------------------

// Logs outside, results inside a file system of 16 KB. Without old files
// the coordinate file fills it with two blocks during the draping, and the
// difference file finds no room when the run ends: what reached the disk
// is cut to whole records, 16384 bytes of the coordinate file, 224 of them.
// With old files taking three of its four pages, the new coordinate file
// takes the last and the difference file finds no room: both old files
// stay whole. Skipped where the test may not mount a file system.
TEST(Faults, FullFileSystem) {
  const example_journey ex;
  const whole_run cases[] = {
      {.name = "a full file system",
       .oxts = ex.oxts,
       .egi = ex.egi,
       .run_in = "work",
       .dialogue = "../egi.txt\n../oxts.txt\n0.0 0.0 T 10.0\n",
       .out = first_lines(ex.console, 10),
       .err = failed("No space left on device", ENOSPC, "write", "20") + where +
              failed("No space left on device", ENOSPC, "write", "21"),
       .status = 12,
       .dif = holding(""),
       .coo = holding(first_lines(ex.coo, 224)),
       .posix_only = true,
       .posix = {.small_file_system = true}},
      {.name = "room for the new results, but not beside the old ones",
       .run_in = "work",
       .old_dif = std::string(4095, 'd') + "\n",
       .old_coo = std::string(8191, 'o') + "\n",
       .dialogue = "../egi.txt\n../oxts.txt\n0 0 t 0\n",
       .out = console(),
       .err = failed("No space left on device", ENOSPC, "write", "21") +
              "navblend: the previous navblend.coo and navblend.dif are kept\n",
       .status = 12,
       .posix_only = true,
       .posix = {.small_file_system = true}},
  };
  check_rows(cases);
}

// A new result file whose sync fails (the disk lost blocks that may later
// read as holes) takes no name, and the run fails as at any failure of its
// end. Where old result files exist, both stay byte for byte and the other
// new file goes too, so that the pair is never one of two runs; where none
// existed, the file whose sync went well takes its place and the other
// stays missing. The failures come from a library preloaded into the run
// (Linux, a program linked dynamically).
TEST(Faults, ResultFilesThatNeverReachTheDisk) {
  const example_journey ex;
  const std::string lost_coo = failed("Input/output error", EIO, "fsync", "20");
  const std::string lost_dif = failed("Input/output error", EIO, "fsync", "21");
  const std::string both_kept = "navblend: the previous navblend.coo and navblend.dif are kept\n";
  const std::string coo_kept =
      "navblend: the previous navblend.coo is kept; no navblend.dif is left, as there was none\n";
  // The early start of the writeback is no part of the reference build,
  // which leaves every byte to the sync: there the run ends well.
  const bool early_writeback = !reference_io;
  const whole_run cases[] = {
      {.name = "the coordinate file's sync fails: both old files stay",
       .old_dif = "old differences\n",
       .old_coo = "old coordinates\n",
       .out = console(),
       .err = lost_coo + both_kept,
       .status = 12,
       .posix_only = true,
       .posix = {.failing_sync = {"navblend.coo"}}},
      {.name = "the difference file's sync fails: both old files stay",
       .old_dif = "old differences\n",
       .old_coo = "old coordinates\n",
       .out = console(),
       .err = lost_dif + both_kept,
       .status = 12,
       .posix_only = true,
       .posix = {.failing_sync = {"navblend.dif"}}},
      {.name = "the coordinate file's sync fails and there were none: none is left",
       .out = console(),
       .err = lost_coo,
       .status = 12,
       .dif = holding(dif),
       .coo = absent(),
       .posix_only = true,
       .posix = {.failing_sync = {"navblend.coo"}}},
      {.name = "both syncs fail: both old files stay, the failures in unit order",
       .old_dif = "old differences\n",
       .old_coo = "old coordinates\n",
       .out = console(),
       .err = lost_coo + lost_dif + both_kept,
       .status = 12,
       .posix_only = true,
       .posix = {.failing_sync = {"navblend.dif", "navblend.coo"}}},
      {.name = "both syncs fail and there were no files: neither is left",
       .out = console(),
       .err = lost_coo + lost_dif,
       .status = 12,
       .dif = absent(),
       .coo = absent(),
       .posix_only = true,
       .posix = {.failing_sync = {"navblend.dif", "navblend.coo"}}},
      // 4096 bytes hold 56 records: the coordinate file fails a write
      // during the draping and its sync at the end, where the difference
      // file's last write fails; each report in the order it happened. The
      // old coordinate file stays, and no difference file is made.
      {.name = "a file size limit, then the coordinate file's sync fails",
       .oxts = ex.oxts,
       .egi = ex.egi,
       .old_coo = "old coordinates\n",
       .dialogue = ex.dialogue,
       .out = first_lines(ex.console, 10),
       .err = failed("File too large", EFBIG, "write", "20") + where + lost_coo +
              failed("File too large", EFBIG, "write", "21") + coo_kept,
       .status = 12,
       .dif = absent(),
       .posix_only = true,
       .posix = {.file_size_limit = 4096, .failing_sync = {"navblend.coo"}}},
      // 32 bytes hold no whole record: both files are cut to nothing, and
      // the coordinate file, whose sync fails, is not left even empty.
      {.name = "a file size limit below a record, then the coordinate file's sync fails",
       .oxts = ex.oxts,
       .egi = ex.egi,
       .dialogue = ex.dialogue,
       .out = first_lines(ex.console, 10),
       .err = failed("File too large", EFBIG, "write", "20") + where + lost_coo +
              failed("File too large", EFBIG, "write", "21"),
       .status = 12,
       .dif = holding(""),
       .coo = absent(),
       .posix_only = true,
       .posix = {.file_size_limit = 32, .failing_sync = {"navblend.coo"}}},
      // The coordinate file's blocks (more than one) are set off for the
      // disk as the run ends and lost on their way: the sync, which itself
      // succeeds, reports that loss.
      {.name = "the early writeback of the coordinate file fails",
       .oxts = ex.oxts,
       .egi = ex.egi,
       .old_coo = "old coordinates\n",
       .dialogue = ex.dialogue,
       .out = ex.console,
       .err = early_writeback ? lost_coo + coo_kept : "",
       .status = early_writeback ? 12 : 0,
       .dif = early_writeback ? absent() : holding(ex.dif),
       .coo = early_writeback ? unchanged() : holding(ex.coo),
       .posix_only = true,
       .posix = {.failing_writeback = {"navblend.coo"}}},
  };
  check_rows(cases);
}

// ---- Faults while the run goes on ------------------------------------------------

// One log is a FIFO: the run waits at its first read, after all four opens,
// until the test has opened the other end; then a file goes and the FIFO
// gives its bytes.
TEST(Faults, WhileTheRunGoesOn) {
  const std::string oxts_fifo_dialogue = "egi.txt\noxts.fifo\n0 0 t 0\n";
  const whole_run cases[] = {
      // The records go to the new file made at the open, which takes the
      // name at the end: a result file removed meanwhile comes back whole.
      {.name = "the coordinate file is removed after the opens",
       .old_coo = "old\n",
       .dialogue = oxts_fifo_dialogue,
       .out = console(),
       .dif = holding(dif),
       .coo = holding(coo),
       .posix_only = true,
       .posix = {.fifo = {.name = "oxts.fifo", .remove = "navblend.coo", .feed = journey::oxts}}},
      {.name = "the EGI log is removed after the opens",
       .dialogue = oxts_fifo_dialogue,
       .out = banner + echo + oxts_reading + oxts_stats + egi_reading,
       .err = "No such file or directory (open, errno=2, unit=11).\n@where\n",
       .status = 12,
       .dif = holding(""),
       .coo = holding(""),
       .posix_only = true,
       .posix = {.fifo = {.name = "oxts.fifo", .remove = "egi.txt", .feed = journey::oxts}}},
      // Two records accepted; the cut record's time ends the window, so the
      // OXTS record at 11.00 takes the corrections of 10.50.
      {.name = "the EGI log is cut inside a record while it is read",
       .dialogue = "egi.fifo\noxts.txt\n0 0 t 0\n",
       .out = banner + echo + oxts_reading + oxts_stats + egi_reading +
              "number of egi data read in oxts time interval:       2\n"
              "average time spacing: ****** sec, max gap:****** sec at  10.5000\n" +
              draped,
       .err =
           "navblend: egi.fifo:4:1: warning: the last record holds only 2 of 8 values and the "
           "log ends there: the merge drops it, though the time read from it still "
           "ends the window of corrected OXTS records; complete it or remove it\n"
           "navblend: the results are likely wrong; navblend --check with the same dialogue tells "
           "why, with the lines\n",
       .status = 0,
       .dif = holding(first_lines(dif, 2)),
       .coo = holding(first_lines(coo, 2) +
                      " 11.0000000   1.3000000    2.3000000   103.000   0.450  -0.550 "
                      "-168.000\n"),
       .posix_only = true,
       .posix = {.fifo = {.name = "egi.fifo", .feed = first_lines(journey::egi, 3) + "11.00 1.3"}}},
  };
  check_rows(cases);
}

// ---- Every call of the result path failing in turn -------------------------------

#if defined(NAVBLEND_FAILING_SYNC)
// The journey's run with the preloaded library following the result path's
// calls: traced into `trace`, and the fail_at-th failing (0: none).
run_result traced_run(const scratch_dir& dir, const std::string& trace, int fail_at) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("LD_PRELOAD=") &&
        !std::string_view(*e).starts_with("NAVBLEND_FAIL"))
      env.emplace_back(*e);
  env.push_back(std::string("LD_PRELOAD=") + NAVBLEND_FAILING_SYNC);
  if (sanitized) env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  env.push_back("NAVBLEND_FAIL_NAMES=navblend.:.navblend.");
  env.push_back("NAVBLEND_FAIL_TRACE=" + trace);
  env.push_back("NAVBLEND_FAIL_AT=" + std::to_string(fail_at));
  return run({.dir = dir.path(), .input = journey::dialogue, .environment = env});
}

// The journey's logs, and old result files carrying an attribute (so that
// its copy is among the calls).
void stage_journey(const scratch_dir& dir, bool old_files) {
  write_file(dir.file("oxts.txt"), journey::oxts);
  write_file(dir.file("egi.txt"), journey::egi);
  if (!old_files) return;
  write_file(dir.file("navblend.coo"), "old coo\r\n");
  write_file(dir.file("navblend.dif"), "old dif\r\n");
  ASSERT_EQ(::setxattr(dir.file("navblend.coo").c_str(), "user.flight", "0612", 4, 0), 0);
}

// How a call's failure must end the run.
enum class outcome {
  unharmed,       // no harm done: the run merges as usual (a lock, a link's reading)
  after_renames,  // the results are in place; the run fails, naming the call
  reported,       // the run fails naming the call, and keeps the previous pair
};

// A folder's calls before any file's are the guard's; after the renames,
// its sync's.
outcome outcome_of(const std::string& call, bool before_files) {
  if (call == "flock file" || call == "flock folder" || call == "readlink file" ||
      call == "link file" || call == "unlink file" || call == "close folder" ||
      (before_files && call == "open folder"))
    return outcome::unharmed;
  if (call == "open folder" || call == "fsync folder") return outcome::after_renames;
  return outcome::reported;
}

// What a report names for a call: a start of the writeback lost is the
// sync's to report.
std::string named(const std::string& call) {
  const std::string name = call.substr(0, call.find(' '));
  const std::string shown = name == "sync_file_range" ? "fsync" : name;
  return "(" + shown + ", errno=" + (name == "flock" ? "37" : "5");
}

// Every call the run makes on its result files and their folder fails in
// turn, with old result files and without. After each: the status and the
// message name the failure, the previous pair stays whole (or, without one,
// each file is whole records or missing), and nothing else is left in the
// folder. Unharmed calls leave the usual merge; a left-over they leave (the
// second name of an old file that could not be removed) the next run sweeps.
TEST(Faults, EveryCallOfTheResultPathFailsInTurn) {
  for (bool old_files : {true, false}) {
    SCOPED_TRACE(old_files ? "old result files" : "no old result files");
    std::vector<std::string> calls;
    {
      scratch_dir dir;
      stage_journey(dir, old_files);
      const run_result r = traced_run(dir, dir.file("trace"), 0);
      ASSERT_EQ(r.status, 0) << r.err;
      std::string trace = read_file(dir.file("trace"));
      for (std::size_t at; (at = trace.find('\n')) != std::string::npos; trace.erase(0, at + 1))
        calls.push_back(trace.substr(0, at));
    }
    if (calls.empty()) GTEST_SKIP() << "no preload reaches the program (linked statically?)";
    for (const char* call : {"open file", "write file", "fsync file", "close file", "rename file",
                             "fstat file", "fsync folder"})
      EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
    if (old_files) {
      for (const char* call :
           {"listxattr file", "getxattr file", "fsetxattr file", "fchmod file", "link file"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
    }
    bool files_seen = false;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      const std::string& call = calls[k];
      SCOPED_TRACE(testing::Message() << "call " << k + 1 << ": " << call);
      files_seen |= call.ends_with(" file");
      const outcome want = outcome_of(call, !files_seen);
      scratch_dir dir;
      stage_journey(dir, old_files);
      const run_result r = traced_run(dir, "/dev/null", static_cast<int>(k + 1));
      auto now = [&dir](const char* name) {
        return file_exists(dir.file(name)) ? read_file(dir.file(name)) : "(missing)";
      };
      const std::string coo = now("navblend.coo"), dif = now("navblend.dif");
      if (want == outcome::reported) {
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(named(call)), std::string::npos) << r.err;
        if (old_files) {
          EXPECT_EQ(coo, "old coo\r\n");
          EXPECT_EQ(dif, "old dif\r\n");
        } else {
          for (const std::string* file : {&coo, &dif})
            EXPECT_TRUE(*file == "(missing)" || record_count(*file).has_value()) << *file;
        }
      } else {
        EXPECT_EQ(r.status, want == outcome::unharmed ? 0 : 12) << r.err;
        if (want == outcome::after_renames) {
          EXPECT_NE(r.err.find(named(call)), std::string::npos) << r.err;
        } else {
          EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(coo, dos(journey::coo));
        EXPECT_EQ(dif, dos(journey::dif));
      }
      std::string left = folder_names(dir.path());
      if (call == "unlink file") {
        // Swept by the next run.
        EXPECT_EQ(run({.dir = dir.path(), .input = journey::dialogue}).status, 0);
        left = folder_names(dir.path());
      }
      const std::string results = file_exists(dir.file("navblend.coo"))
                                      ? file_exists(dir.file("navblend.dif"))
                                            ? " navblend.coo navblend.dif"
                                            : " navblend.coo"
                                  : file_exists(dir.file("navblend.dif")) ? " navblend.dif"
                                                                          : "";
      EXPECT_EQ(left, "egi.txt" + results + " oxts.txt");
    }
  }
}
#endif

}  // namespace
}  // namespace nb::test
