// tests/check_test.cc: the check of a dialogue and its logs, one small
// fixture per finding; the command line around it: the dialogue file, the
// hint at a terminal and the capacity of one run.
#include "merge/check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "merge/log_reader.h"
#include "merge/run.h"
#include "support/fixtures.h"

namespace nb::test {
namespace {

// ---- A clean journey, and the logs kept in memory -------------------------

// OXTS 10.0 to 11.0 h every half hour; EGI from 9.9 h, then at each OXTS
// time: every record fits, the spacings are equal, the time constant 2 is
// shorter than the three EGI records inside the span.
const std::string oxts =
    "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n"
    "10.50 1.2 2.2 102.0 0.5 -0.5 180.0\n"
    "11.00 1.4 2.4 104.0 0.5 -0.5 -170.0\n";
const std::string egi =
    "9.90 0 0 0 0 0 0 0\n"
    "10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n"
    "10.50 1.1 2.1 101.0 0.45 -0.55 -178.0 100.0\n"
    "11.00 1.3 2.3 103.0 0.45 -0.55 -170.0 102.0\n";
const std::string dialogue = "egi.txt\noxts.txt\n0 0 t 2\n";

// Logs by name, as the program's check finds files; "./oxts.txt" reaches
// oxts.txt, as a second name of one file does.
struct memory_files {
  std::map<std::string, std::string> files;
  std::vector<std::unique_ptr<memory_bytes>> open;
  std::size_t chunk = SIZE_MAX;
};

log_source open_memory(void* ctx, const std::string& name) {
  auto& m = *static_cast<memory_files*>(ctx);
  const std::string target = name == "./oxts.txt" ? "oxts.txt" : name;
  log_source src;
  if (target == "logs") {
    src.how = log_source::state::directory;
    return src;
  }
  const auto it = m.files.find(target);
  if (it == m.files.end()) {
    src.how = log_source::state::missing;
    return src;
  }
  src.id = {1, static_cast<std::uint64_t>(std::distance(m.files.begin(), it)) + 1, true};
  if (target == "navblend.coo" || target == "navblend.dif") src.result_file = it->first.c_str();
  m.open.push_back(std::make_unique<memory_bytes>(memory_bytes{it->second, m.chunk}));
  src.pull = &pull_memory;
  src.ctx = m.open.back().get();
  return src;
}

// The check's lines and status for these files, the dialogue coming from
// standard input. Small pieces and buffers make records straddle refills.
struct checked {
  std::vector<std::string> lines;
  std::string summary;
  int status = -1;
};

checked check_files(const std::map<std::string, std::string>& files, const std::string& dlg,
                    int capacity, bool small_pieces) {
  memory_files m{files, {}, small_pieces ? 3 : SIZE_MAX};
  memory_bytes d{dlg, m.chunk};
  check_input in;
  in.dialogue_name = "<stdin>";
  in.dialogue = &pull_memory;
  in.dialogue_ctx = &d;
  in.open_log = &open_memory;
  in.open_ctx = &m;
  in.capacity = capacity;
  if (small_pieces) in.first_block = 16;
  const check_outcome out = check_journey(in);
  return {out.found.lines(), out.summary, out.found.status()};
}

struct check_case {
  const char* name;
  std::vector<std::string> want;  // the findings, in order, without the summary
  std::string oxts = test::oxts;
  std::string egi = test::egi;
  std::string dialogue = test::dialogue;
  int status = 1;
  int capacity = maxn;
  std::map<std::string, std::string> more_files = {};
};

// n OXTS records (n up to 10) from 10.0 h, `step` hours apart: "0.1" or "0.01".
std::string oxts_steps(int n, const std::string& step) {
  std::string s;
  for (int k = 0; k < n; ++k)
    s += "10." + step.substr(2, step.size() - 3) + std::to_string(k) + " 1 2 3 4 5 6\n";
  return s;
}

// 250001 characters are not needed to pass a capacity: the rows run the
// core with a capacity of 3, the least a run may ask for.
const check_case cases[] = {
    {.name = "clean journey", .status = 0},
    // ---- Errors: what stops the merge, where it would stop.
    {.name = "a value the merge cannot read",
     .want = {"oxts.txt:2:13: error: Invalid decimal character x was detected (unit=10)."},
     .oxts = "10.00 1 2 3 4 5 6\n10.50 1 2 12x4 4 5 6\n11.00 1 2 3 4 5 6\n",
     .status = 2},
    {.name = "an EGI log without a complete record",
     .want = {"egi.txt:1: error: the log holds no complete record; the merge stops with \"An "
              "endfile record was detected in a READ statement (unit=11).\""},
     .egi = "9.9 1 2 3\n",
     .status = 2},
    {.name = "more OXTS records than the capacity",
     .want = {"egi.txt:4: error: *** too many egi pts, increase maxn: 3 records lie inside the "
              "OXTS span and a merge of capacity 3 takes at most 2, so the merge stops after this "
              "one; run it with --capacity 4 (or more)",
              "oxts.txt:4: error: *** too many pts in oxts file, increase maxn: the log holds 4 "
              "records, more than the capacity of 3, so the merge stops at this one; run it with "
              "--capacity 4 (or more)"},
     .oxts = oxts + "11.50 1 2 3 4 5 6\n",
     .status = 2,
     .capacity = 3},
    {.name = "the EGI records inside the span fill the capacity",
     .want = {"egi.txt:4: error: *** too many egi pts, increase maxn: 3 records lie inside the "
              "OXTS span and a merge of capacity 3 takes at most 2, so the merge stops after this "
              "one; run it with --capacity 4 (or more)"},
     .status = 2,
     .capacity = 3},
    {.name = "an OXTS time that goes back",
     .want = {"oxts.txt:3: error: *** time inversion: the time 10.05 h is earlier than 10.1 h on "
              "line 2, so the merge shows it and stops here; times are hours of the day and must "
              "not go back (a log that runs past midnight must be split there)"},
     .oxts = "10.0 1 2 3 4 5 6\n10.1 1 2 3 4 5 6\n10.05 1 2 3 4 5 6\n11.0 1 2 3 4 5 6\n",
     .status = 2},
    {.name = "logs that do not overlap",
     .want = {"egi.txt:2: error: *** too few egi pts: 0 records lie inside the OXTS span, and the "
              "merge needs 2, so it stops here; the OXTS span is 10 to 11 h and the EGI records "
              "the merge reads run from 12 to 12.5 h; are both logs of the same journey and day?"},
     .egi = "12.0 0 0 0 0 0 0 0\n12.5 1 2 3 4 5 6 7\n13.0 1 2 3 4 5 6 7\n",
     .status = 2},
    {.name = "a log that does not exist",
     .want = {"<stdin>:2: error: the OXTS log \"none.txt\" does not exist; the merge stops with "
              "\"The value of the STATUS specifier in an OPEN statement does not match the file "
              "status (unit=10).\""},
     .dialogue = "egi.txt\nnone.txt\n0 0 t 2\n",
     .status = 2},
    {.name = "a log that is a directory",
     .want = {"<stdin>:1: error: the EGI log \"logs\" is a directory; the merge stops with \"An "
              "I/O statement cannot be executed for a directory (unit=11).\""},
     .dialogue = "logs\noxts.txt\n0 0 t 2\n",
     .status = 2},
    {.name = "a log that is a result file",
     .want = {"<stdin>:1: error: the EGI log \"navblend.dif\" is navblend.dif, a file the merge "
              "writes: it would overwrite the log with its results; move or rename the log first"},
     .dialogue = "navblend.dif\noxts.txt\n0 0 t 2\n",
     .status = 2,
     .more_files = {{"navblend.dif", egi}}},
    {.name = "a dialogue without its parameter record",
     .want = {"<stdin>:3: error: the dialogue ends before its parameter record is complete; the "
              "merge stops with \"An endfile record was detected in a READ statement (unit= 5).\""},
     .dialogue = "egi.txt\noxts.txt\n",
     .status = 2},
    {.name = "a parameter the merge cannot read",
     .want = {"<stdin>:3: error: Invalid LOGICAL input (unit= 5)."},
     .dialogue = "egi.txt\noxts.txt\n0 0 1 2\n",
     .status = 2},
    {.name = "a blank name line",
     .want = {"<stdin>:2: error: no OXTS log name on this line: the merge would ask for one at the "
              "console; give the name on this line"},
     .dialogue = "egi.txt\n   \n0 0 t 2\n",
     .status = 2},
    {.name = "a name the merge refuses",
     .want = {"<stdin>:2: error: the OXTS log \"logs//oxts.txt\" is not a name the merge takes; it "
              "stops with \"The value of the FILE specifier in an OPEN statement is invalid "
              "(unit=10).\""},
     .dialogue = "egi.txt\nlogs//oxts.txt\n0 0 t 2\n",
     .status = 2},
    // ---- Warnings: the merge runs, likely not as meant.
    {.name = "an OXTS line with 6 values",
     .want = {"oxts.txt:2: warning: this line holds 6 values and an OXTS record 7: the merge "
              "completes the record from line 3 and skips the rest of that line, so its record is "
              "lost; give every record its 7 values on one line"},
     .oxts = "10.00 1 2 3 4 5 6\n10.25 1 2 3 4 5\n10.50 1 2 3 4 5 6\n11.00 1 2 3 4 5 6\n"},
    {.name = "an OXTS line with 8 values",
     .want = {"oxts.txt:2: warning: this line holds 8 values and an OXTS record 7: the merge reads "
              "the first 7 and ignores the rest; remove the extra values (an EGI record has 8: "
              "were the two names swapped?)"},
     .oxts = "10.00 1 2 3 4 5 6\n10.50 1 2 3 4 5 6 7\n11.00 1 2 3 4 5 6\n"},
    {.name = "an EGI line with 7 values",
     .want = {"egi.txt:2: warning: this line holds 7 values and an EGI record 8: the merge "
              "completes the record from line 3 and skips the rest of that line, so its record is "
              "lost; give every record its 8 values on one line (an OXTS record has 7: were the "
              "two names swapped?)"},
     .egi = "9.90 0 0 0 0 0 0 0\n10.00 1 2 3 4 5 6\n10.25 1 2 3 4 5 6 7\n"
            "10.50 1 2 3 4 5 6 7\n11.00 1 2 3 4 5 6 7\n"},
    {.name = "a slash ends a record early",
     .want = {"oxts.txt:2: warning: the values of this record end at a slash after 3 of 7: the "
              "merge keeps 0 for the other 4; give every value, or remove the slash"},
     .oxts = "10.00 1 2 3 4 5 6\n10.50 1 2 /\n11.00 1 2 3 4 5 6\n"},
    {.name = "a last record cut short",
     .want = {"oxts.txt:4: warning: the last record holds only 3 of 7 values: the merge drops it; "
              "complete it or remove it"},
     .oxts = oxts + "11.50 1 2\n"},
    {.name = "decimal commas",
     .want = {"oxts.txt:2: warning: decimal commas: the merge reads a comma as the gap between two "
              "values, so 12,5 is the two values 12 and 5 and this record gets the wrong values; "
              "write decimal points",
              "oxts.txt:2: warning: the time 10 h repeats that of line 1: the merge keeps both "
              "records, and the look-up between them takes one; remove the duplicate"},
     .oxts = "10.00 1 2 3 4 5 6\n10,50 1,5 2 3 4 5 6\n11.00 1 2 3 4 5 6\n"},
    {.name = "times in seconds",
     .want =
         {"egi.txt:1: warning: the time 35640 (and 3 others) is 24 or more, yet times are hours of "
          "the day: it looks like seconds; the merge takes it as hours, so the time fields show "
          "asterisks and the logs may not meet; give times in hours (seconds / 3600)",
          "oxts.txt:1: warning: the time 36000 (and 2 others) is 24 or more, yet times are hours "
          "of the day: it looks like seconds; the merge takes it as hours, so the time fields show "
          "asterisks and the logs may not meet; give times in hours (seconds / 3600)"},
     .oxts = "36000 1 2 3 4 5 6\n37800 1 2 3 4 5 6\n39600 1 2 3 4 5 6\n",
     .egi = "35640 0 0 0 0 0 0 0\n36000 1 2 3 4 5 6 7\n37800 1 2 3 4 5 6 7\n"
            "39600 1 2 3 4 5 6 7\n"},
    {.name = "an EGI time that goes back",
     .want = {"egi.txt:4: warning: the time 10.25 h is earlier than 10.5 h on line 3: the merge "
              "does not sort EGI records but takes them as they come, so the corrections around "
              "this one go wrong; sort the log by time"},
     .egi = "9.90 0 0 0 0 0 0 0\n10.00 1 2 3 4 5 6 7\n10.50 1 2 3 4 5 6 7\n"
            "10.25 1 2 3 4 5 6 7\n11.00 1 2 3 4 5 6 7\n"},
    {.name = "a repeated time",
     .want = {"oxts.txt:3: warning: the time 10.5 h repeats that of line 2: the merge keeps both "
              "records, and the look-up between them takes one; remove the duplicate"},
     .oxts = "10.00 1 2 3 4 5 6\n10.50 1 2 3 4 5 6\n10.50 1 2 3 4 5 6\n11.00 1 2 3 4 5 6\n"},
    {.name = "EGI records past the merge's last read",
     .want = {"egi.txt:6: warning: this record (10.75 h) lies inside the OXTS span, but the merge "
              "stops reading the EGI log at line 5 (11.5 h, the first record past the span) and "
              "never reads it; sort the log by time"},
     .egi = egi + "11.50 1 2 3 4 5 6 7\n10.75 1 2 3 4 5 6 7\n"},
    {.name = "a long gap",
     .want = {"oxts.txt:11: warning: a gap of 3276.000 s before this record, 91 times the log's "
              "usual spacing of 36.000 s: the merge interpolates straight across it; check whether "
              "records are missing"},
     .oxts = oxts_steps(10, "0.01") + "11.0 1 2 3 4 5 6\n",
     .egi = "9.9 0 0 0 0 0 0 0\n10.0 1 2 3 4 5 6 7\n10.5 1 2 3 4 5 6 7\n11.0 1 2 3 4 5 6 7\n"},
    {.name = "NaN and infinite values",
     .want = {"oxts.txt:2: warning: the 3rd value is NaN: the merge takes it as it is, and every "
              "result it reaches (differences, corrected records, statistics) comes out NaN or as "
              "asterisks; give a number or remove the record",
              "oxts.txt:3: warning: the 5th value is infinite: the merge takes it as it is, and "
              "every result it reaches (differences, corrected records, statistics) comes out NaN "
              "or as asterisks; give a number or remove the record"},
     .oxts = "10.00 1 2 3 4 5 6\n10.50 1 nan 3 4 5 6\n11.00 1 2 3 -inf 5 6\n"},
    {.name = "a last line without a line end",
     .want = {"oxts.txt:3: warning: the last line has no line end: the merge still reads it as a "
              "whole record; if the logger stopped while writing it, its last value may be cut "
              "short: check it, or remove the line"},
     .oxts = oxts.substr(0, oxts.size() - 1)},
    {.name = "a CR alone inside a line",
     .want = {"oxts.txt:2: warning: a CR alone ends a line here (1 time in the log): the merge "
              "ends a record at its first CR and skips everything from there to the next LF, so "
              "the lines in between are never read; convert the line ends to LF or CR LF"},
     .oxts = "10.00 1 2 3 4 5 6\n10.50 1 2 3 4 5 6\r10.75 1 2 3 4 5 6\n11.00 1 2 3 4 5 6\n"},
    {.name = "a byte-order mark",
     .want = {"oxts.txt:1: warning: the log starts with a byte-order mark (EF BB BF): the merge "
              "reads it as part of the first value and stops there; save the log without the mark",
              "oxts.txt:1:1: error: Invalid decimal character \xEF"
              " was detected (unit=10)."},
     .oxts = "\xEF\xBB\xBF" + oxts,
     .status = 2},
    {.name = "an OXTS log spaced wider than the EGI log",
     .want = {"<stdin>:1: warning: the OXTS log's usual spacing (1800.000 s) is more than twice "
              "the EGI log's (360.000 s): the merge interpolates the OXTS log at the EGI times and "
              "corrects every OXTS record, so the OXTS log is meant to be the finer one; were the "
              "two names swapped? Line 1 names the EGI log, line 2 the OXTS log"},
     .egi = "9.9 0 0 0 0 0 0 0\n10.0 1 2 3 4 5 6 7\n10.1 1 2 3 4 5 6 7\n10.2 1 2 3 4 5 6 7\n"
            "10.3 1 2 3 4 5 6 7\n10.4 1 2 3 4 5 6 7\n10.5 1 2 3 4 5 6 7\n"},
    {.name = "logs that overlap little",
     .want = {"<stdin>:1: warning: only 3 of the 11 OXTS records lie inside the EGI window 9.9 to "
              "10.2 h: the merge corrects and writes only those; check that both logs are of the "
              "same journey and day"},
     .oxts = oxts_steps(10, "0.1") + "11.0 1 2 3 4 5 6\n",
     .egi = "9.9 0 0 0 0 0 0 0\n10.0 1 2 3 4 5 6 7\n10.1 1 2 3 4 5 6 7\n10.2 1 2 3 4 5 6 7\n"},
    {.name = "the same file as both logs",
     .want =
         {"<stdin>:2: warning: the OXTS log and the EGI log are the same file: the merge compares "
          "the file with itself; name the EGI log on line 1 and the OXTS log on line 2",
          "./oxts.txt:1: warning: this line holds 7 values and an EGI record 8: the merge "
          "completes the record from line 2 and skips the rest of that line, so its record is "
          "lost; give every record its 8 values on one line (an OXTS record has 7: were the two "
          "names swapped?)",
          "./oxts.txt:1: error: *** too few egi pts: 0 records lie inside the OXTS span, and the "
          "merge needs 2, so it stops here; the OXTS span is 10 to 11 h and the EGI records the "
          "merge reads run from 10 to 10 h; are both logs of the same journey and day?",
          "./oxts.txt:3: warning: the last record holds only 7 of 8 values: the merge drops it, "
          "though its time still ends the window of corrected OXTS records; complete it or remove "
          "it"},
     .dialogue = "./oxts.txt\noxts.txt\n0 0 t 2\n",
     .status = 2},
    {.name = "a name cut at 72 characters",
     .want =
         {"<stdin>:2: warning: the OXTS log's name is 76 characters long: the merge keeps only the "
          "first 72, \"oooooooooooooooooooooooooooooooooooooooooooooooooooooooooooooooooooooooo\"; "
          "use a shorter name (a relative path, or a link)"},
     .dialogue = "egi.txt\n" + std::string(72, 'o') + ".txt\n0 0 t 2\n",
     .more_files = {{std::string(72, 'o'), oxts}}},
    {.name = "no smoothing",
     .want = {"<stdin>:3: warning: the time constant 0 means no smoothing: each corrected record "
              "takes the raw difference at its time, so the result follows the EGI solution and "
              "its noise; give a positive time constant, counted in EGI records"},
     .dialogue = "egi.txt\noxts.txt\n0 0 t 0\n"},
    {.name = "a time constant longer than the EGI records",
     .want = {"<stdin>:3: warning: the time constant 5 is longer than the 3 EGI records inside the "
              "OXTS span: the smoothed differences hardly move from their first values, so the EGI "
              "solution barely steers the trajectory; give a time constant well below 3"},
     .dialogue = "egi.txt\noxts.txt\n0 0 t 5\n"},
};

TEST(Check, OneFixturePerFinding) {
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> files = {{"oxts.txt", c.oxts}, {"egi.txt", c.egi}};
    files.insert(c.more_files.begin(), c.more_files.end());
    const checked whole = check_files(files, c.dialogue, c.capacity, false);
    EXPECT_EQ(whole.lines, c.want);
    EXPECT_EQ(whole.status, c.status);
    // The reader's buffer boundaries change nothing.
    const checked pieces = check_files(files, c.dialogue, c.capacity, true);
    EXPECT_EQ(pieces.lines, whole.lines);
    EXPECT_EQ(pieces.summary, whole.summary);
  }
}

}  // namespace
}  // namespace nb::test
