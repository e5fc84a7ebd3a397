// tests/check_test.cc: the check of a dialogue and its logs, one small
// fixture per finding; the command line around it: the dialogue file, the
// hint at a terminal and the capacity of one run.
#include "merge/check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "merge/log_reader.h"
#include "merge/run.h"
#include "support/fixtures.h"
#include "support/json_reader.h"
#include "support/process.h"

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
// Each EGI record holds eight values, one more than an OXTS record's seven. The 9.90 h record lies
// before the OXTS span, so only the three records at 10.00, 10.50 and 11.00 h fall inside it; the
// clean summary counts those three.
const std::string egi =
    "9.90 0 0 0 0 0 0 0\n"
    "10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n"
    "10.50 1.1 2.1 101.0 0.45 -0.55 -178.0 100.0\n"
    "11.00 1.3 2.3 103.0 0.45 -0.55 -170.0 102.0\n";
// The EGI log's name, the OXTS log's name, then the parameter record: two numbers that are read
// and ignored, the logical ("t" is read as true, which makes the altitude value 4 rather than 8),
// and the time constant 2, counted in EGI records.
const std::string dialogue = "egi.txt\noxts.txt\n0 0 t 2\n";

// Logs by name, as the program's check finds files; "./oxts.txt" reaches
// oxts.txt, as a second name of one file does.
struct memory_files {
  // Contents by name. A name's place in this sorted map gives its file identity, so one name
  // always yields the same id.
  std::map<std::string, std::string> files;
  // Owns each cursor handed to the check. Each cursor sits behind a unique_ptr, so its address
  // stays put when the vector grows; this matters because `log_source::ctx` points at it.
  std::vector<std::unique_ptr<memory_bytes>> open;
  // The most bytes one pull hands over. SIZE_MAX passes a file in one piece; the small-pieces run
  // sets it to 3.
  std::size_t chunk = SIZE_MAX;
};

// Resolves a name in three steps. "./oxts.txt" is first folded onto "oxts.txt". Then "logs"
// answers as a directory and any name not in the map answers as missing. Every other name gets an
// id and a new cursor over its contents.
log_source open_memory(void* ctx, const std::string& name) {
  auto& m = *static_cast<memory_files*>(ctx);
  // The two names reach one entry and so one id. The "same file as both logs" case relies on this
  // to draw its warning.
  const std::string target = name == "./oxts.txt" ? "oxts.txt" : name;
  log_source src;
  // "logs" is the only name that answers as a directory. It is not in the map, so it must be
  // caught before the look-up below reports it missing.
  if (target == "logs") {
    src.how = open_verdict::directory;
    return src;
  }
  const auto it = m.files.find(target);
  // Unknown names, such as none.txt or gone.txt, come back missing. The 76-character name is found
  // only because the check looks up its first 72 characters, which a case adds through more_files.
  if (it == m.files.end()) {
    src.how = open_verdict::missing;
    return src;
  }
  // The second field is the entry's place in the sorted map plus one; the other two fields are the
  // same for every file. Two names that reach one entry therefore carry equal ids.
  src.id = {1, static_cast<std::uint64_t>(std::distance(m.files.begin(), it)) + 1, true};
  // Only the two result names are marked as result files. The pointer refers to the map's own key,
  // which stays valid as long as the map lives.
  if (target == "navblend.coo" || target == "navblend.dif") src.result_file = it->first.c_str();
  // Each open gets a new cursor, so a file opened twice is read from its start both times.
  m.open.push_back(std::make_unique<memory_bytes>(memory_bytes{it->second, m.chunk}));
  src.pull = &pull_memory;
  src.ctx = m.open.back().get();
  return src;
}

// The check's lines and status for these files, the dialogue coming from
// standard input. Small pieces and buffers make records straddle refills.
struct checked {
  // The findings' text lines, in the order the check gives them, without the summary line.
  std::vector<std::string> lines;
  std::string summary;
  // -1 until a check has filled it in.
  int status = -1;
};

// Runs the check over in-memory files, with the dialogue read through the same cursor type and
// named "<stdin>". That name is why the expected findings cite "<stdin>:line".
check_outcome check_memory(const std::map<std::string, std::string>& files, const std::string& dlg,
                           int capacity, bool small_pieces) {
  // The dialogue cursor shares the logs' chunk size, so small pieces split the dialogue as well as
  // the logs.
  memory_files m{files, {}, small_pieces ? 3 : SIZE_MAX};
  memory_bytes d{dlg, m.chunk};
  check_input in;
  in.dialogue_name = "<stdin>";
  in.dialogue = &pull_memory;
  in.dialogue_ctx = &d;
  in.open_log = &open_memory;
  in.open_ctx = &m;
  in.capacity = capacity;
  // Only the small-pieces run sets a first block, of 16 bytes. The other run keeps the reader's
  // own default.
  if (small_pieces) in.first_block = 16;
  // `m` and `d` are locals, so they live only until this call returns. Any reading from them must
  // happen inside `check_journey`.
  return check_journey(in);
}

checked check_files(const std::map<std::string, std::string>& files, const std::string& dlg,
                    int capacity, bool small_pieces) {
  // Keeps only what the text form compares: the lines, the summary and the status.
  const check_outcome out = check_memory(files, dlg, capacity, small_pieces);
  return {out.found.lines(), out.summary, out.found.status()};
}

// A case's defaults describe the clean journey at the build's capacity. Each case changes only the
// inputs its finding needs.
struct check_case {
  const char* name;
  // Filled in designated order after `name`, so every case must give its members in this
  // declaration order.
  std::vector<std::string> want = {};  // the findings, in order, without the summary
  std::string oxts = test::oxts;
  std::string egi = test::egi;
  std::string dialogue = test::dialogue;
  // 1 is the status of a check that finds only warnings, matching the program's "warnings only"
  // row. Cases with an error set 2, and the clean journey sets 0.
  int status = 1;
  int capacity = maxn;
  // Inserted after oxts.txt and egi.txt. `std::map::insert` keeps existing keys, so these files
  // can add names but never replace the two logs.
  std::map<std::string, std::string> more_files = {};
};

// n OXTS records (n up to 10) from 10.0 h, `step` hours apart: "0.1" or "0.01".
std::string oxts_steps(int n, const std::string& step) {
  // For step "0.01", `substr(2, 1)` is "0", so the times run 10.00, 10.01 … 10.09. For step "0.1",
  // the substring is empty, so the times run 10.0 … 10.9. An eleventh record would print "10.10"
  // or "10.010", which is why n stops at 10.
  std::string s;
  for (int k = 0; k < n; ++k)
    s += "10." + step.substr(2, step.size() - 3) + std::to_string(k) + " 1 2 3 4 5 6\n";
  return s;
}

// 250001 characters are not needed to pass a capacity: the rows run the
// core with a capacity of 3, the least a run may ask for.
// A journey past midnight whose OXTS times wrap to 0: the merge stops at
// the time inversion, whatever its capacity, and only then would meet the
// EGI records outside the span.
check_case midnight_wrap(const char* name, int capacity) {
  // Status 2 marks an error. The EGI finding carries "once the first error is mended" because it
  // is not the first error the merge meets.
  return {
      .name = name,
      .want =
          {"oxts.txt:3: error: *** time inversion: the time 0 h is earlier than 23.95 h on line "
           "2, so the merge shows it and stops here; times are hours of the day and must not go "
           "back (for a journey past midnight, add 24 to the times after it)",
           "egi.txt:2: error: once the first error is mended: *** too few egi pts: 0 records "
           "lie inside the OXTS span, and the merge needs 2, so it stops here; the OXTS span is "
           "23.9 to 0.05 h and the EGI records the merge reads run from 23.85 to 23.9 h; are "
           "both logs of the same journey and day?"},
      .oxts = "23.90 1 2 3 4 5 6\n23.95 1 2 3 4 5 6\n0.00 1 2 3 4 5 6\n0.05 1 2 3 4 5 6\n",
      .egi =
          "23.85 0 0 0 0 0 0 0\n23.90 1 2 3 4 5 6 7\n23.95 1 2 3 4 5 6 7\n"
          "0.00 1 2 3 4 5 6 7\n",
      .status = 2,
      .capacity = capacity};
}

// Every case runs here twice, in whole and in small pieces, and once more through the JSON test.
// The expected lines list the findings in the order the check gives them: errors before warnings
// and notes.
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
    // The OXTS phase comes first: its stop is the first error, the EGI
    // log's the one a merge meets once the capacity is raised.
    {.name = "more OXTS records than the capacity",
     .want = {"oxts.txt:4: error: *** too many pts in oxts file, increase maxn: the log holds 4 "
              "records, more than the capacity of 3, so the merge stops at this one; run it with "
              "--capacity 4 (or more)",
              "egi.txt:4: error: once the first error is mended: *** too many egi pts, increase "
              "maxn: 3 records lie inside the OXTS span and a merge of capacity 3 takes at most 2, "
              "so the merge stops after this one; run it with --capacity 4 (or more)"},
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
              "not go back (for a journey past midnight, add 24 to the times after it)"},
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
     .want = {"<stdin>:1: error: navblend: the EGI log navblend.dif is the result file "
              "navblend.dif; no file was created or changed: the merge would overwrite the log "
              "with its results; move or rename the log first"},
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
    // The open asks at the console for a blank name and reads the lines
    // after the parameter record.
    {.name = "a blank name line and no line for the prompt",
     .want = {"<stdin>:4: error: the dialogue ends while the merge asks for the OXTS log's name at "
              "the console, as its name line is blank; the merge stops with \"An endfile record "
              "was detected in a READ statement (unit= 5).\""},
     .dialogue = "egi.txt\n   \n0 0 t 2\n",
     .status = 2},
    {.name = "a blank name line, the name on line 4",
     .want = {"<stdin>:2: warning: the OXTS log's name line is blank: the merge asks for the name "
              "at the console and takes line 4, \"oxts.txt\"; give the name on this line"},
     .dialogue = "egi.txt\n\n0 0 T 2\noxts.txt\n"},
    {.name = "a blank name line, a refused and a blank line before the name",
     .want = {"<stdin>:1: warning: the EGI log's name line is blank: the merge asks for the name "
              "at the console and takes line 6, \"egi.txt\"; give the name on this line"},
     .dialogue = "\noxts.txt\n0 0 T 2\nlogs//egi.txt\n  \negi.txt\n"},
    {.name = "a name the merge refuses",
     .want = {"<stdin>:2: error: the OXTS log \"logs//oxts.txt\" is not a name the merge takes; it "
              "stops with \"The value of the FILE specifier in an OPEN statement is invalid "
              "(unit=10).\""},
     .dialogue = "egi.txt\nlogs//oxts.txt\n0 0 t 2\n",
     .status = 2},
    // ---- Warnings: the merge runs, likely not as meant.
    {.name = "an OXTS line with 6 values",
     .want = {"oxts.txt:2:16: warning: 1 record with fewer than 7 values on its line completed "
              "from the next line, whose own record is lost: values land in the wrong channels and "
              "the results move with them; give every record its 7 values on one line"},
     .oxts = "10.00 1 2 3 4 5 6\n10.25 1 2 3 4 5\n10.50 1 2 3 4 5 6\n11.00 1 2 3 4 5 6\n"},
    {.name = "an OXTS line with 8 values",
     .want =
         {"oxts.txt:2:19: warning: 1 record holds more than the 7 values the merge reads: the rest "
          "of its line is skipped, and the results are as without it; remove the extra values"},
     .oxts = "10.00 1 2 3 4 5 6\n10.50 1 2 3 4 5 6 7\n11.00 1 2 3 4 5 6\n"},
    {.name = "an EGI line with 7 values",
     .want = {"egi.txt:2:18: warning: 1 record with fewer than 8 values on its line completed from "
              "the next line, whose own record is lost: values land in the wrong channels and the "
              "results move with them; give every record its 8 values on one line"},
     .egi = "9.90 0 0 0 0 0 0 0\n10.00 1 2 3 4 5 6\n10.25 1 2 3 4 5 6 7\n"
            "10.50 1 2 3 4 5 6 7\n11.00 1 2 3 4 5 6 7\n"},
    {.name = "a slash ends a record early",
     .want = {"oxts.txt:2:11: warning: 1 record ends its values at a slash (the first after 3 of "
              "7): the merge keeps 0 for the rest, and the results move with them; give every "
              "value, or remove the slash"},
     .oxts = "10.00 1 2 3 4 5 6\n10.50 1 2 /\n11.00 1 2 3 4 5 6\n"},
    {.name = "a last record cut short",
     .want = {"oxts.txt:4:1: warning: the last record holds only 3 of 7 values and the log ends "
              "there: the merge drops it; complete it or remove it"},
     .oxts = oxts + "11.50 1 2\n"},
    {.name = "decimal commas",
     .want = {"oxts.txt:2:17: warning: 1 record written with decimal commas: the merge reads 12,5 "
              "as the two values 12 and 5, so these records get wrong values, and the results with "
              "them; write decimal points"},
     .oxts = "10.00 1 2 3 4 5 6\n10,50 1,5 2 3 4 5 6\n11.00 1 2 3 4 5 6\n"},
    {.name = "times in seconds",
     .want =
         {"egi.txt:2: warning: the time 36000 (and 2 others) is 24 or more, yet times are hours of "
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
     .want = {"oxts.txt:1:1: error: Invalid decimal character \xEF"
              " was detected (unit=10).",
              "oxts.txt:1: warning: the log starts with a byte-order mark (EF BB BF): the merge "
              "reads it as part of the first value and stops there; save the log without the "
              "mark"},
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
         {"./oxts.txt:1: error: *** too few egi pts: 0 records lie inside the OXTS span, and the "
          "merge needs 2, so it stops here; the OXTS span is 10 to 11 h and the EGI records the "
          "merge reads run from 10 to 10 h; are both logs of the same journey and day?",
          "<stdin>:2: warning: the OXTS log and the EGI log are the same file: the merge compares "
          "the file with itself; name the EGI log on line 1 and the OXTS log on line 2",
          "./oxts.txt:1:35: warning: 1 record with fewer than 8 values on its line completed from "
          "the next line, whose own record is lost: values land in the wrong channels and the "
          "results move with them; give every record its 8 values on one line (the first such line "
          "holds 7, as an OXTS record does: were the two names swapped?)",
          "./oxts.txt:3:1: warning: the last record holds only 7 of 8 values and the log ends "
          "there: the merge drops it, though the time read from it still ends the window of "
          "corrected OXTS records; complete it or remove it"},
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
    // ---- The merge's own order: the first error is where it stops.
    midnight_wrap("OXTS times that wrap at midnight", maxn),
    midnight_wrap("OXTS times that wrap at midnight, capacity 100", 100),
    {.name = "decimal commas in the OXTS log only",
     .want = {"oxts.txt:3: error: *** time inversion: the time 0 h is earlier than 23 h on line 2, "
              "so the merge shows it and stops here; times are hours of the day and must not go "
              "back (for a journey past midnight, add 24 to the times after it)",
              "egi.txt:2: error: once the first error is mended: *** too few egi pts: 0 records "
              "lie inside the OXTS span, and the merge needs 2, so it stops here; the OXTS span is "
              "23 to 0 h and the EGI records the merge reads run from 23.4 to 23.5 h; are both "
              "logs of the same journey and day?",
              "oxts.txt:1:18: warning: 3 records written with decimal commas: the merge reads 12,5 "
              "as the two values 12 and 5, so these records get wrong values, and the results with "
              "them; write decimal points"},
     .oxts = "23,50 1,0 2,0 100,0 0,5 -0,5 170,0\n23,75 1,2 2,2 102,0 0,5 -0,5 180,0\n"
             "0,25 1,4 2,4 104,0 0,5 -0,5 -170,0\n",
     .egi = "23.40 0 0 0 0 0 0 0\n23.50 1 2 3 4 5 6 7\n23.75 1 2 3 4 5 6 7\n"
            "0.25 1 2 3 4 5 6 7\n",
     .status = 2},
    {.name = "times that go on past midnight",
     .want =
         {"egi.txt:3: note: the times go on past midnight here (23.5 h, then 24.0000039753 h): the "
          "merge takes them as hours after the day's start and writes them as they are (24.5 is "
          "half past midnight); the other log must count its times past midnight the same way",
          "oxts.txt:2: note: the times go on past midnight here (23.5 h, then 24 h): the merge "
          "takes them as hours after the day's start and writes them as they are (24.5 is half "
          "past midnight); the other log must count its times past midnight the same way"},
     .oxts = "23.50 1 2 3 4 5 6\n24.00 1 2 3 4 5 6\n24.50 1 2 3 4 5 6\n",
     .egi = "23.40 0 0 0 0 0 0 0\n23.50 1 2 3 4 5 6 7\n24.0000039753 1 2 3 4 5 6 7\n"
            "24.50 1 2 3 4 5 6 7\n",
     .status = 0},
    {.name = "times in seconds",
     .want =
         {"egi.txt:2: warning: the time 36000 (and 2 others) is 24 or more, yet times are hours of "
          "the day: it looks like seconds; the merge takes it as hours, so the time fields show "
          "asterisks and the logs may not meet; give times in hours (seconds / 3600)",
          "oxts.txt:1: warning: the time 36000 (and 2 others) is 24 or more, yet times are hours "
          "of the day: it looks like seconds; the merge takes it as hours, so the time fields show "
          "asterisks and the logs may not meet; give times in hours (seconds / 3600)"},
     .oxts = "36000 1 2 3 4 5 6\n36001 1 2 3 4 5 6\n36002 1 2 3 4 5 6\n",
     .egi = "35999 0 0 0 0 0 0 0\n36000 1 2 3 4 5 6 7\n36001 1 2 3 4 5 6 7\n"
            "36002 1 2 3 4 5 6 7\n"},
    // ---- A dialogue the merge cannot read as meant.
    {.name = "a dialogue with a byte-order mark",
     .want = {"<stdin>:1: error: the EGI log \"\xEF\xBB\xBF"
              "egi.txt\" does not exist; the merge stops with \"The value of the STATUS specifier "
              "in an "
              "OPEN statement does not match the file status (unit=11).\"",
              "<stdin>:1: warning: the dialogue starts with a byte-order mark (EF BB BF), which "
              "the merge "
              "takes as the first three characters of the EGI log's name, so that log is not "
              "found; save "
              "the dialogue as UTF-8 without a byte-order mark"},
     .dialogue = "\xEF\xBB\xBF" + dialogue,
     .status = 2},
    {.name = "a dialogue saved as UTF-16",
     // The form is the one cause: no echo of the NUL bytes' own failures.
     .want = {"<stdin>:1: error: the dialogue is saved as UTF-16 (two bytes a character): the "
              "merge reads bytes, so every name holds NUL bytes and no log is found; save the "
              "dialogue as plain text (ASCII or UTF-8)"},
     .dialogue = std::string("\xFF\xFE"
                             "e\0g\0i\0.\0t\0x\0t\0\n\0",
                             18),
     .status = 2},
    {.name = "a log given as the dialogue",
     .want = {"<stdin>:3: error: Invalid LOGICAL input (unit= 5).",
              "<stdin>:1: warning: the first line holds 8 numbers: this looks like a log, not a "
              "dialogue; a dialogue names the EGI log on line 1 and the OXTS log on line 2, then "
              "gives the parameter record"},
     .dialogue = egi,
     .status = 2},
    {.name = "a parameter record without the two ignored values",
     .want = {"<stdin>:3:1: error: Invalid decimal character T was detected (unit= 5).",
              "<stdin>:3: warning: the parameter record begins with the logical: it needs two "
              "numbers before it, which are read and ignored, e.g. \"0 0 T 2\""},
     .dialogue = "egi.txt\noxts.txt\nT 2\n",
     .status = 2},
    {.name = "a time constant longer than the EGI records",
     .want = {"<stdin>:3: warning: the time constant 5 is longer than the 3 EGI records inside the "
              "OXTS span: the smoothed differences hardly move from their first values, so the EGI "
              "solution barely steers the trajectory; give a time constant well below 3"},
     .dialogue = "egi.txt\noxts.txt\n0 0 t 5\n"},
};

// Compares each case's lines and status with the expected ones, then runs the case again with
// small buffers.
TEST(Check, OneFixturePerFinding) {
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two logs under their usual names, plus any extra files the case needs.
    std::map<std::string, std::string> files = {{"oxts.txt", c.oxts}, {"egi.txt", c.egi}};
    files.insert(c.more_files.begin(), c.more_files.end());
    const checked whole = check_files(files, c.dialogue, c.capacity, false);
    EXPECT_EQ(whole.lines, c.want);
    EXPECT_EQ(whole.status, c.status);
    // The reader's buffer boundaries change nothing.
    const checked pieces = check_files(files, c.dialogue, c.capacity, true);
    // The small-pieces run is compared with the whole run, not with `want`. A failure here can
    // therefore only come from the buffer boundaries.
    EXPECT_EQ(pieces.lines, whole.lines);
    EXPECT_EQ(pieces.summary, whole.summary);
  }
}

// ---- The JSON document -------------------------------------------------------

// A JSON document read back; a test failure when it is not one.
json_value read_document(const std::string& doc) {
  // Holds the reader's reason for a failure, so the test output can show it next to the document.
  std::string why;
  const auto v = read_json(doc, &why);
  // A document that fails to read is a test failure, but the function still returns an empty
  // value, so the caller's later checks can go on.
  EXPECT_TRUE(v.has_value()) << why << "\n" << doc;
  return v ? *v : json_value{};
}

json_value json_of(const check_outcome& out) {
  // The lines are joined with LF into one text. The reader then has to take them as a single JSON
  // document, not as a stream of lines.
  std::string doc;
  for (const std::string& line : json_lines(out)) doc += line + "\n";
  return read_document(doc);
}

// A finding of the document in the text form's words.
std::string as_text_line(const json_value& f) {
  // Rebuilds a text line from its parts, for example "egi.txt:4: error: once the first error is
  // mended: …". A finding without a line or column, such as a result-file finding, gives only
  // "navblend.coo: error: …".
  std::string s = f["file"].text;
  if (!f["line"].is_null()) s += ":" + f["line"].text;
  if (!f["column"].is_null()) s += ":" + f["column"].text;
  s += ": " + f["severity"].text + ": ";
  // Only an error that is not the first error carries this prefix. Warnings and notes never carry
  // it.
  if (f["severity"].text == "error" && !f["first_error"].boolean)
    s += "once the first error is mended: ";
  s += f["text"].text;
  const std::string& more = f["more"].text;
  // A "more" value of "1" gives " [1 more like this one is not shown]"; a value of 7 gives " [7
  // more like this one are not shown]". A value of "0" adds nothing.
  if (more != "0")
    s += " [" + more +
         (more == "1" ? " more like this one is not shown]" : " more like this one are not shown]");
  return s;
}

// The word before the first `mark` in s, "no" read as 0; empty when none.
std::string count_before(std::string_view s, std::string_view mark) {
  // Traced on "no errors, 1 warning" with the mark " warning": the mark is found after "1"; the
  // search back for a blank finds the space before "1", so the word is "1". With the mark "
  // error", the word is "no", which is returned as "0".
  const auto at = s.find(mark);
  // An empty result when the mark is missing or begins the string. The `at == 0` guard also keeps
  // `at - 1` below from wrapping around.
  if (at == std::string_view::npos || at == 0) return {};
  // Searching back from `at - 1` starts on the word's last character. The blank found is the one
  // just before the word.
  const auto blank = s.rfind(' ', at - 1);
  const auto from = blank == std::string_view::npos ? 0 : blank + 1;
  const std::string word(s.substr(from, at - from));
  return word == "no" ? "0" : word;
}

// The word after the first `mark` in s; empty when none.
std::string word_after(std::string_view s, std::string_view mark) {
  // Traced on "…is about 3600.0 s at…" with the mark " is about ": the word runs up to the next
  // space, giving "3600.0".
  const auto at = s.find(mark);
  if (at == std::string_view::npos) return {};
  const auto from = at + mark.size();
  // When no space follows, `find` gives npos, and `substr` clamps the length to the rest of the
  // string.
  return std::string(s.substr(from, s.find(' ', from) - from));
}

// Lowercase words joined by single underscores.
bool snake_case(std::string_view s) {
  // "time_repeated" passes. "", "_a", "a_", "a__b" and "Time" fail. Digits are allowed anywhere,
  // including first.
  if (s.empty() || s.front() == '_' || s.back() == '_' || s.find("__") != std::string_view::npos)
    return false;
  return s.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string_view::npos;
}

// The decimals the text form gives a figure.
std::string decimals(double v, int d) {
  // Uses printf's rounding. For example, 3600 with one decimal gives "3600.0", and 1800 with three
  // decimals gives "1800.000", as the summary writes them.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", d, v);
  return buf;
}

// The document says what the findings' lines and the summary line say,
// figure for figure.
void expect_same_as_text(const json_value& doc, const std::vector<std::string>& lines,
                         const std::string& summary, int status) {
  // The document names its format and version as text. Status is compared as a number, so a status
  // written as text would fail here.
  EXPECT_EQ(doc["format"].text, "navblend-check");
  EXPECT_EQ(doc["version"].text, "1");
  EXPECT_EQ(doc["status"].number, status);
  EXPECT_EQ(doc["summary"].text, summary);
  const auto& found = doc["findings"].items;
  // ASSERT, not EXPECT: the loop below indexes `lines` by the findings' count and must not run
  // past it.
  ASSERT_EQ(found.size(), lines.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    // The line as a JSON string holds it: bytes outside UTF-8 as U+FFFD.
    std::string line;
    // The text line goes through the same string writer as the document and is then read back. A
    // line that holds bytes outside UTF-8 is then compared in its U+FFFD form, as the document
    // carries it.
    append_json_string(line, lines[k]);
    EXPECT_EQ(as_text_line(found[k]), read_document(line).text);
    // Each kind must be written as lowercase words joined by single underscores.
    EXPECT_TRUE(snake_case(found[k]["kind"].text)) << found[k]["kind"].text;
  }
  // The summary's figures, each found by the words around it.
  const json_value& counts = doc["counts"];
  // Counts are compared as their text, so "no errors" must appear as the figure "0", never as a
  // missing member.
  EXPECT_EQ(counts["errors"].text, count_before(summary, " error"));
  EXPECT_EQ(counts["warnings"].text, count_before(summary, " warning"));
  const std::pair<const char*, const char*> taken[] = {{"oxts_records", " OXTS record"},
                                                       {"egi_records", " EGI record"},
                                                       {"corrected_records", " corrected record"}};
  // Only a summary that goes on to "; the merge takes …" carries record counts. An error summary
  // such as "1 error, no warnings" does not, and then all three counts must be null.
  const bool counted = summary.find("; the merge takes ") != std::string::npos;
  for (const auto& [name, words] : taken) {
    SCOPED_TRACE(name);
    // Each count is matched by the words after it. " EGI record" finds the first count of EGI
    // records, the one inside the span.
    if (counted)
      EXPECT_EQ(counts[name].text, count_before(summary, words));
    else
      EXPECT_TRUE(counts[name].is_null());
  }
  // The summary gives the time constant only with the counts; the spacing
  // member gives it for any EGI log the merge reads.
  if (!counted) return;
  // Null when the merge read no EGI log, as with a missing EGI log in the parameter test.
  const json_value& egi_log = doc["spacing"]["egi"];
  const auto tau_at = summary.find("; the time constant of ");
  // A summary can have counts but no time-constant phrase, as in the warnings-only run with time
  // constant 0. There the EGI spacing may exist, but it must give no time constant in seconds.
  if (tau_at == std::string::npos) {
    if (!egi_log.is_null()) {
      EXPECT_TRUE(egi_log["time_constant_seconds"].is_null());
    }
    return;
  }
  // The search starts at the phrase. Otherwise " EGI record" would first match "3 EGI records
  // inside their span" instead of "2 EGI records".
  const std::string_view tau_words = std::string_view(summary).substr(tau_at);
  // The record count appears twice in the document, under the spacing and under the parameters,
  // and both must equal the summary's figure.
  EXPECT_EQ(egi_log["time_constant_records"].text, count_before(tau_words, " EGI record"));
  EXPECT_EQ(doc["parameters"]["time_constant"].text, count_before(tau_words, " EGI record"));
  // The clean summary gives 2 records at 1800.000 s as "about 3600.0 s"; the example journey gives
  // 10 records at 1.000 s as 10.0 s. These are compared at one and three decimals, as the summary
  // prints them.
  EXPECT_EQ(decimals(egi_log["time_constant_seconds"].number, 1),
            word_after(tau_words, " is about "));
  EXPECT_EQ(decimals(egi_log["seconds"].number, 3), word_after(tau_words, "'s spacing of "));
}

// Uses `check_memory`, not `check_files`, because the JSON writer needs the whole outcome, not
// only its lines.
TEST(CheckJson, SaysWhatTheTextFormSays) {
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> files = {{"oxts.txt", c.oxts}, {"egi.txt", c.egi}};
    files.insert(c.more_files.begin(), c.more_files.end());
    const check_outcome out = check_memory(files, c.dialogue, c.capacity, false);
    expect_same_as_text(json_of(out), out.found.lines(), out.summary, out.found.status());
  }
}

// What the dialogue gives, as the merge takes it; null where it gives
// nothing the merge would take.
TEST(CheckJson, TheParameterRecordAndTheNamesAsTheMergeTakesThem) {
  // One dialogue per row, each over the clean logs. The fields are written as one string each, so
  // a whole group of members is compared in one assertion.
  struct row {
    const char* name;
    std::string dialogue;
    const char* params;  // line, ignored, logical, altitude value, time constant
    const char* egi;     // name and line
    const char* oxts;
    const char* spacing;  // the EGI and the OXTS log's, in seconds
  };
  const row rows[] = {
      {"both names on their lines", "egi.txt\noxts.txt\n1.5 -2 f 2\n", "3 [1.5,-2] false 8 2",
       "egi.txt 1", "oxts.txt 2", "1800 1800"},
      {"a blank name line", "egi.txt\n\n0 0 T 2.5\n\n  \noxts.txt\n", "3 [0,0] true 4 2.5",
       "egi.txt 1", "oxts.txt 6", "1800 1800"},
      // The merge stops before its opens.
      {"no parameter record", "egi.txt\noxts.txt\n0 0\n", "null null null null null", "null",
       "null", "null null"},
      {"a refused name", "egi.txt\nlogs//oxts.txt\n0 0 t 2\n", "3 [0,0] true 4 2", "egi.txt 1",
       "null", "null null"},
      // A name the open takes, of a file that is not there.
      {"a missing log", "gone.txt\noxts.txt\n0 0 t 2\n", "3 [0,0] true 4 2", "gone.txt 1",
       "oxts.txt 2", "null 1800"},
      // JSON has no number for these.
      {"a time constant that is not a number", "egi.txt\noxts.txt\n0 0 t NaN\n",
       "3 [0,0] true 4 \"NaN\"", "egi.txt 1", "oxts.txt 2", "1800 1800"},
  };
  // Renders a member in the row's notation: null, true, false, a quoted string, an array, or
  // otherwise the member's text as written.
  const auto text_of = [](const json_value& v) -> std::string {
    switch (v.kind) {
      case json_value::type::null:
        return "null";
      case json_value::type::boolean:
        return v.boolean ? "true" : "false";
      case json_value::type::string:
        return "\"" + v.text + "\"";
      case json_value::type::array: {
        std::string s = "[";
        // The comma goes before every item but the first, so [1.5, -2] renders as "[1.5,-2]".
        // Items are joined by their text, so a string item would show without quotes.
        for (const auto& item : v.items) s += (s.size() > 1 ? "," : "") + item.text;
        return s + "]";
      }
      // A number keeps the text it was written with, so "1.5" and "2.5" are compared as given, not
      // as reformatted doubles.
      default:
        return v.text;
    }
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const check_outcome out =
        check_memory({{"oxts.txt", oxts}, {"egi.txt", egi}}, r.dialogue, maxn, false);
    const json_value doc = json_of(out);
    const json_value& p = doc["parameters"];
    EXPECT_EQ(text_of(p["line"]) + " " + text_of(p["ignored"]) + " " +
                  text_of(p["altitude_logical"]) + " " + text_of(p["egi_altitude_value"]) + " " +
                  text_of(p["time_constant"]),
              r.params);
    // Each log's name and its `_line` member are read together.
    for (const auto& [log, want] : {std::pair{"egi_log", r.egi}, std::pair{"oxts_log", r.oxts}}) {
      const json_value& name = p[log];
      // A null name must come with a null line number. A name that is present is shown next to its
      // line.
      EXPECT_EQ(name.is_null() ? "null" : name.text + " " + p[std::string(log) + "_line"].text,
                want);
      if (name.is_null()) {
        EXPECT_TRUE(p[std::string(log) + "_line"].is_null());
      }
    }
    const json_value& sp = doc["spacing"];
    // A log the merge did not read has no spacing at all. Otherwise the spacing's seconds are
    // compared as written, such as "1800".
    const auto seconds = [](const json_value& log) {
      return log.is_null() ? std::string("null") : log["seconds"].text;
    };
    EXPECT_EQ(seconds(sp["egi"]) + " " + seconds(sp["oxts"]), r.spacing);
  }
}

// Past the first few of a kind in one file, the last one shown carries the
// count of the rest, as the text form's line says it.
TEST(CheckJson, CountsTheFindingsItDoesNotShow) {
  // 1 and 7 cover the singular "is" and the plural "are" in the hidden-count wording.
  for (const long extra : {1L, 7L}) {
    SCOPED_TRACE(extra);
    check_outcome out;
    // The findings are built by hand under one file index, so no check runs; only the document's
    // capping is tested.
    const int log = out.found.add_file("egi.txt");
    // One more than `shown_per_kind` warnings of one kind in one file, so `extra` of them go
    // unshown.
    for (long k = 1; k <= findings::shown_per_kind + extra; ++k)
      out.found.add(log, k, 0, severity::warning, finding_kind::time_repeated, "the same time");
    // A note of another kind, added after the capped warnings, must still appear, and last.
    out.found.add(log, 99, 3, severity::note, finding_kind::after_midnight, "past midnight");
    out.summary = "navblend --check: no errors, " +
                  std::to_string(findings::shown_per_kind + extra) + " warnings";
    const json_value doc = json_of(out);
    const auto& shown = doc["findings"].items;
    // The shown warnings plus the note. The hidden warnings get no items of their own.
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(findings::shown_per_kind + 1));
    // The last warning shown carries the count of those left out; earlier ones carry 0.
    EXPECT_EQ(shown[findings::shown_per_kind - 1]["more"].text, std::to_string(extra));
    EXPECT_EQ(shown[0]["more"].text, "0");
    EXPECT_EQ(shown.back()["kind"].text, "after_midnight");
    EXPECT_EQ(shown.back()["severity"].text, "note");
    // The counts cover every warning, shown or not.
    EXPECT_EQ(doc["counts"]["warnings"].text, std::to_string(findings::shown_per_kind + extra));
    EXPECT_EQ(doc["counts"]["notes"].text, "1");
    // Status 1, because there are warnings but no error; the summary line is written to match.
    expect_same_as_text(doc, out.found.lines(), out.summary, 1);
  }
}

// Text from the dialogue and the logs reaches the document as valid JSON
// whatever bytes it holds.
TEST(CheckJson, EscapesWhatAStringCannotHold) {
  // Each row gives the bytes, the exact JSON text the writer must produce, and what a reader
  // decodes from it.
  struct row {
    const char* name;
    std::string bytes;
    std::string json;     // as written
    std::string decoded;  // as a JSON reader gives it back
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const row rows[] = {
      {"plain", "egi.txt", "\"egi.txt\"", "egi.txt"},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
      {"other controls and DEL", std::string("\0\x01\x1f\x7f", 4),
       "\"\\u0000\\u0001\\u001f\\u007f\"", std::string("\0\x01\x1f\x7f", 4)},
      {"UTF-8 as it is", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // Controls of the second range act on some terminals; the mark is
      // invisible.
      {"C1 control and byte-order mark", "\xC2\x85x\xEF\xBB\xBF", "\"\\u0085x\\ufeff\"",
       "\xC2\x85x\xEF\xBB\xBF"},
      {"Latin-1", "caf\xE9.txt", "\"caf\\ufffd.txt\"", "caf" + fffd + ".txt"},
      {"a sequence cut short at the end", "a\xE2\x82", "\"a\\ufffd\\ufffd\"", "a" + fffd + fffd},
      {"an overlong slash", "\xC0\xAF", "\"\\ufffd\\ufffd\"", fffd + fffd},
      {"a surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\"", fffd + fffd + fffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80x", "\"\\ufffd\\ufffd\\ufffd\\ufffdx\"",
       fffd + fffd + fffd + fffd + "x"},
      {"a continuation byte alone", "\x80", "\"\\ufffd\"", fffd},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string out;
    append_json_string(out, r.bytes);
    // The written form is fixed to the byte, not just something a reader accepts.
    EXPECT_EQ(out, r.json);
    const json_value v = read_document(out);
    // Reading back gives the original bytes wherever they were valid, and U+FFFD wherever they
    // were not.
    EXPECT_EQ(v.text, r.decoded);
  }
}

// ---- The check as the program runs it -----------------------------------

// A scratch directory holding the clean journey and the dialogue file d.txt.
void write_journey(const scratch_dir& dir, const std::string& dlg = dialogue) {
  // Rewrites all three files, so the function can also reset a directory that an earlier run left
  // results in.
  write_file(dir.file("oxts.txt"), oxts);
  write_file(dir.file("egi.txt"), egi);
  // Named d.txt, the dialogue file the program rows pass on the command line.
  write_file(dir.file("d.txt"), dlg);
}

// 3 OXTS records, the 3 EGI records inside the span, and 3 corrected records. The time constant of
// 2 records at 1800.000 s gives about 3600.0 s.
const std::string clean_summary =
    "navblend --check: no errors, no warnings; the merge takes 3 OXTS records and 3 EGI records "
    "inside their span, and writes 3 corrected records; the time constant of 2 EGI records is "
    "about 3600.0 s at the EGI log's spacing of 1800.000 s";

// One run of the program in a new scratch directory holding the clean journey.
struct program_case {
  const char* name;
  std::vector<std::string> args;
  // Empty by default: a row that names d.txt reads its dialogue from the file instead.
  std::string input = {};  // standard input
  std::string dlg = dialogue;
  // Compared whole, line ends included.
  std::string out;  // the whole of standard output
  int status;
};

// A log far longer than one step of the byte watch, passed in chunks of
// every kind of size: the LFs counted over thousands of lines, the lines of
// the CRs alone, the unended last line.
TEST(ByteWatch, LongLogInAnyChunks) {
  // 3000 lines is many steps of the watch, so the line count must carry correctly across every
  // chunk boundary.
  constexpr long lines = 3000;
  std::string log;
  for (long line = 1; line <= lines; ++line) {
    // The trailing spaces vary with the line number, from 0 to 39. This moves each line end to a
    // different offset within the chunks.
    log += "1 2 3" + std::string(static_cast<std::size_t>(line % 40), ' ');
    if (line == 1500 || line == 2999) log += "\r5";  // a CR alone
    // Every line but the last ends with CR LF, so the log ends without a line end, and its last
    // line is 3000.
    if (line < lines) log += "\r\n";
  }
  // Sizes 1, 7, 31, 33 and 4096 split the CR LF pairs and the CR-alone pairs at many different
  // places. The whole log at once is the reference.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{31}, std::size_t{33},
                            std::size_t{4096}, log.size()}) {
    SCOPED_TRACE(testing::Message() << "chunks of " << chunk);
    byte_watch w;
    for (std::size_t at = 0; at < log.size(); at += chunk)
      w.pass(log.data() + at, std::min(chunk, log.size() - at));
    // Called after the last pass and before the facts are read.
    w.finish();
    const byte_facts& f = w.facts();
    EXPECT_FALSE(f.byte_order_mark);
    EXPECT_EQ(f.cr_alone, 2);
    EXPECT_EQ(f.cr_alone_line, 1500);
    EXPECT_TRUE(f.unended_last_line);
    EXPECT_EQ(f.last_line, lines);
  }
}

// Each row gives the exit status: 0 for nothing found, 1 for warnings only, 2 for an error.
TEST(CheckProgram, StatusAndWholeOutput) {
  // Rows without `.input` read the dialogue from d.txt. "--check" alone or "-" reads it from
  // standard input.
  const program_case rows[] = {
      {.name = "nothing to say",
       .args = {"--check"},
       .input = dialogue,
       .out = crlf({clean_summary}),
       .status = 0},
      {.name = "warnings only, the dialogue named",
       .args = {"--check", "d.txt"},
       .dlg = "egi.txt\noxts.txt\n0 0 t 0\n",
       .out = crlf({"d.txt:3: warning: the time constant 0 means no smoothing: each corrected "
                    "record takes the raw difference at its time, so the result follows the EGI "
                    "solution and its noise; give a positive time constant, counted in EGI "
                    "records",
                    "navblend --check: no errors, 1 warning; the merge takes 3 OXTS records and "
                    "3 EGI records inside their span, and writes 3 corrected records"}),
       .status = 1},
      {.name = "an error",
       .args = {"--check", "-"},
       .input = "egi.txt\nmissing.txt\n0 0 t 2\n",
       .out = crlf({"<stdin>:2: error: the OXTS log \"missing.txt\" does not exist; the merge "
                    "stops with \"The value of the STATUS specifier in an OPEN statement does "
                    "not match the file status (unit=10).\"",
                    "navblend --check: 1 error, no warnings"}),
       .status = 2},
      {.name = "a capacity too small for the logs",
       .args = {"--check", "--capacity", "3", "d.txt"},
       .out = crlf({"egi.txt:4: error: *** too many egi pts, increase maxn: 3 records lie inside "
                    "the OXTS span and a merge of capacity 3 takes at most 2, so the merge stops "
                    "after this one; run it with --capacity 4 (or more)",
                    "navblend --check: 1 error, no warnings"}),
       .status = 2},
  };
  for (const program_case& c : rows) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_journey(dir, c.dlg);
    // Runs the program in the scratch directory, with the row's text as standard input.
    const run_result r = run_program(NAVBLEND_BIN, c.args, dir.path(), c.input);
    // The text form ends each line with CR LF, which `crlf` builds for the expected output.
    EXPECT_EQ(r.out, c.out);
    // The check writes its findings to standard output, even for an error.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    // Nothing created, nothing written.
    EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
    // A check creates neither result file and leaves both logs byte for byte as written.
    EXPECT_FALSE(file_exists(dir.file("navblend.dif")));
    EXPECT_EQ(read_file(dir.file("oxts.txt")), oxts);
    EXPECT_EQ(read_file(dir.file("egi.txt")), egi);
  }
}

// The same runs with --format=json: one document that says what the lines
// say, the same status, nothing on standard error.
TEST(CheckProgram, JsonSaysWhatTheLinesSay) {
  // The output of the text form is what the document is held to.
  const program_case rows[] = {
      {.name = "nothing to say", .args = {"--check"}, .input = dialogue, .out = {}, .status = 0},
      {.name = "warnings only",
       .args = {"--check", "d.txt"},
       .dlg = "egi.txt\n\n0 0 t 0\noxts.txt\n",
       .out = {},
       .status = 1},
      {.name = "errors",
       .args = {"--check", "-"},
       .input = "egi.txt\nmissing.txt\n0 0 t 2\n",
       .out = {},
       .status = 2},
      {.name = "a capacity too small, the dialogue as options",
       .args = {"--check", "--capacity", "3", "--egi", "egi.txt", "--oxts", "oxts.txt", "--tau",
                "2"},
       .out = {},
       .status = 2},
  };
  // The text form's output for the same arguments is what each JSON run is held to.
  for (const program_case& c : rows) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_journey(dir, c.dlg);
    const run_result text = run_program(NAVBLEND_BIN, c.args, dir.path(), c.input);
    for (const char* format : {"--format=json", "--format json"}) {
      SCOPED_TRACE(format);
      std::vector<std::string> args = c.args;
      // The joined form goes before the other arguments, the split form after them, so the
      // option's place on the command line is covered too.
      if (std::string_view(format) == "--format=json")
        args.insert(args.begin(), format);
      else
        args.insert(args.end(), {"--format", "json"});
      const run_result json = run_program(NAVBLEND_BIN, args, dir.path(), c.input);
      EXPECT_EQ(json.status, c.status);
      // The text run's status is checked against the row as well, so both forms must agree with
      // it.
      EXPECT_EQ(text.status, c.status);
      EXPECT_EQ(json.err, "");
      std::vector<std::string> lines;
      for (std::string line : lines_of(text.out)) {
        // The text form ends lines with CR LF. Stripping the CR leaves the words the document must
        // carry.
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(line);
      }
      // Every run has at least its summary line, which is taken off the end below.
      ASSERT_FALSE(lines.empty());
      const std::string summary = lines.back();
      lines.pop_back();
      expect_same_as_text(read_document(json.out), lines, summary, c.status);
    }
    // The JSON runs, like the text runs, create no result file.
    EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
    EXPECT_FALSE(file_exists(dir.file("navblend.dif")));
  }
}

// Names from the dialogue and the dialogue's own file name, whatever bytes
// they hold, reach the document as JSON strings.
TEST(CheckProgram, JsonHoldsAnyNameAsAString) {
  // The dialogue file's name and the EGI name hold quotes, backslashes, controls and bytes outside
  // UTF-8.
  scratch_dir dir;
  write_journey(dir);
  const std::string dialogue_file = "d \"\\\xFF.txt";
  write_file(dir.file(dialogue_file), "egi \"x\"\\\x01\t\xE9.txt\noxts.txt\n0 0 t 2\n");
  const run_result r =
      run_program(NAVBLEND_BIN, {"--check", "--format=json", dialogue_file}, dir.path(), "");
  // Status 2: no file has the EGI name, so the EGI log is missing.
  EXPECT_EQ(r.status, 2);
  const json_value doc = read_document(r.out);
  // 0xE9 alone is not UTF-8 and comes back as U+FFFD. The quote, backslash, \x01 and tab survive
  // decoding as themselves.
  EXPECT_EQ(doc["parameters"]["egi_log"].text, "egi \"x\"\\\x01\t\xEF\xBF\xBD.txt");
  EXPECT_EQ(doc["parameters"]["oxts_log"].text, "oxts.txt");
  ASSERT_EQ(doc["findings"].items.size(), 1u);
  const json_value& f = doc["findings"].items[0];
  // The dialogue's own file name goes through the same replacement: 0xFF becomes U+FFFD.
  EXPECT_EQ(f["file"].text, "d \"\\\xEF\xBF\xBD.txt");
  EXPECT_EQ(f["line"].text, "1");
  // The missing-log finding has a line number but no column.
  EXPECT_TRUE(f["column"].is_null());
  EXPECT_EQ(f["kind"].text, "log_missing");
  EXPECT_TRUE(f["first_error"].boolean);
  // Nothing raw that a terminal would obey.
  for (const char c : r.out)
    EXPECT_TRUE(c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// Every refusal is a usage error: status 2, nothing on standard output, and a help hint ended by
// LF rather than CR LF.
TEST(CheckProgram, RefusesAFormatItDoesNotKnow) {
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const row rows[] = {
      {{"--check", "--format=xml", "d.txt"},
       "navblend: --format takes text or json: xml\nTry 'navblend --help'.\n"},
      {{"--check", "--format=JSON", "d.txt"},
       "navblend: --format takes text or json: JSON\nTry 'navblend --help'.\n"},
      {{"--check", "d.txt", "--format"},
       "navblend: --format takes text or json: (nothing given)\nTry 'navblend --help'.\n"},
      // A merge writes no findings.
      {{"--format=json", "d.txt"},
       "navblend: --format goes with --check: json\nTry 'navblend --help'.\n"},
  };
  for (const row& c : rows) {
    // The second argument is enough to tell the rows apart in a failure trace.
    SCOPED_TRACE(c.args[1]);
    scratch_dir dir;
    write_journey(dir);
    const run_result r = run_program(NAVBLEND_BIN, c.args, dir.path(), "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
  }
  // Text is what the check writes without the option.
  scratch_dir dir;
  write_journey(dir);
  // "--format=text" must write exactly what the check writes without any --format.
  EXPECT_EQ(run_program(NAVBLEND_BIN, {"--check", "--format=text", "d.txt"}, dir.path(), "").out,
            run_program(NAVBLEND_BIN, {"--check", "d.txt"}, dir.path(), "").out);
}

TEST(CheckProgram, HelpNamesTheOptions) {
  const run_result r = run_program(NAVBLEND_BIN, {"--help"}, ".", "");
  // The options must appear in the help text as these substrings.
  for (const char* option : {"--check", "--capacity N", "[DIALOGUE]", "--format json"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(CheckProgram, ExampleJourneyShowsOnlyItsSummary) {
  scratch_dir dir;
  copy_example(dir.path());
  const run_result r = run_program(NAVBLEND_BIN, {"--check", "dialogue.txt"}, dir.path(), "");
  // 10000 OXTS records, 97 EGI records inside the span and 9601 corrected records. The time
  // constant of 10 records at 1.000 s gives 10.0 s.
  EXPECT_EQ(r.out,
            crlf({"navblend --check: no errors, no warnings; the merge takes 10000 OXTS records "
                  "and 97 EGI records inside their span, and writes 9601 corrected records; the "
                  "time constant of 10 EGI records is about 10.0 s at the EGI log's spacing of "
                  "1.000 s"}));
  EXPECT_EQ(r.status, 0);
}

// What the result files will do to the merge is an error of the check,
// told before the merge runs into it.
TEST(CheckProgram, TellsWhatTheResultFilesWillDoToTheMerge) {
  const std::string tail = "navblend --check: 1 error, no warnings";
  {
    SCOPED_TRACE("a directory and a read-only file under the result names");
    scratch_dir dir;
    write_journey(dir, "egi.txt\noxts.txt\n0 0 t 2\n");
    // A directory under the coordinate file's name.
    ASSERT_EQ(::mkdir(dir.file("navblend.coo").c_str(), 0755), 0);
    write_file(dir.file("navblend.dif"), "old\n");
    // Mode 0444: the difference file is read-only for everyone.
    ASSERT_EQ(::chmod(dir.file("navblend.dif").c_str(), 0444), 0);
    const run_result r = run_program(NAVBLEND_BIN, {"--check", "d.txt"}, dir.path(), "");
    // Both files give errors. The directory is met first, so the read-only file's error carries
    // the "once the first error is mended" wording.
    EXPECT_EQ(r.out,
              crlf({"navblend.coo: error: a directory has this name; the merge stops with \"An "
                    "I/O statement cannot be executed for a directory (unit=20).\"; move it "
                    "away or run in another folder",
                    "navblend.dif: error: once the first error is mended: the file is marked "
                    "read-only: the merge keeps it as it is and fails with status 12; make it "
                    "writable or move it away",
                    "navblend --check: 2 errors, no warnings"}));
    EXPECT_EQ(r.status, 2);
    // The check leaves the read-only file's old content in place.
    EXPECT_EQ(read_file(dir.file("navblend.dif")), "old\n");
  }
  {
    SCOPED_TRACE("a folder another run holds");
    scratch_dir dir;
    write_journey(dir, "egi.txt\noxts.txt\n0 0 t 2\n");
    // What a merge running in the folder holds.
    const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An exclusive, non-blocking lock on the directory. The ASSERT makes sure the test holds the
    // lock before the check runs.
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const run_result r = run_program(NAVBLEND_BIN, {"--check", "d.txt"}, dir.path(), "");
    ::close(held);
    // The lock is held for the whole run and released by the close that follows.
    EXPECT_EQ(r.out, crlf({"navblend.coo: error: another run is writing its results in this "
                           "folder now; the merge stops with \"navblend: another run is writing "
                           "navblend.coo in this directory; nothing was written\"; wait for it, "
                           "or run in another folder",
                           tail}));
    EXPECT_EQ(r.status, 2);
  }
}

// A failed merge ends with the words the check gives the same cause, both
// from one decision: the merge's last line after its place, the check's
// finding after its place and severity.
TEST(CheckProgram, AFailedMergeEndsWithTheChecksWords) {
  // FF FE, then every byte of the dialogue followed by a NUL byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : dialogue) utf16 += {c, '\0'};
  const struct {
    const char* name;
    std::string dialogue;
    // The result file is written and set to mode 0444 before the merge runs.
    const char* read_only;  // a result file made and marked read-only first, or null
    const char* merge_place;
    const char* check_place;
  } causes[] = {
      {"a difference file marked read-only", dialogue, "navblend.dif",
       "unit 21, navblend.dif: ", "navblend.dif: error: "},
      {"a coordinate file marked read-only", dialogue, "navblend.coo",
       "unit 20, navblend.coo: ", "navblend.coo: error: "},
      {"a byte-order mark", "\xEF\xBB\xBF" + dialogue, nullptr, "d.txt:1: ", "d.txt:1: warning: "},
      {"UTF-16", utf16, nullptr, "d.txt:1: ", "d.txt:1: error: "},
      {"a log as the dialogue", oxts, nullptr, "d.txt:1: ", "d.txt:1: warning: "},
  };
  for (const auto& c : causes) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_journey(dir, c.dialogue);
    if (c.read_only != nullptr) {
      write_file(dir.file(c.read_only), "old\n");
      ASSERT_EQ(::chmod(dir.file(c.read_only).c_str(), 0444), 0);
    }
    // The merge, without --check, reads the dialogue from d.txt.
    const run_result merge = run_program(NAVBLEND_BIN, {"d.txt"}, dir.path(), "");
    // The merge's standard error ends in CR LF. The line after the last LF is its last message.
    ASSERT_TRUE(merge.err.ends_with("\r\n")) << merge.err;
    const std::string err = merge.err.substr(0, merge.err.size() - 2);
    // With a single line, `rfind` gives npos, and npos + 1 wraps to 0, taking the whole text.
    const std::string last = err.substr(err.rfind('\n') + 1);
    const std::string lead = std::string("navblend: ") + c.merge_place;
    ASSERT_TRUE(last.starts_with(lead)) << merge.err;
    // The words after the merge's place, such as "unit 21, navblend.dif: ", must match the words
    // of the check's finding exactly.
    const std::string words = last.substr(lead.size());
    const run_result check = run_program(NAVBLEND_BIN, {"--check", "d.txt"}, dir.path(), "");
    // The match must start at a line's start, either the output's first line or right after a CR
    // LF, so a phrase in the middle of a line does not count.
    const std::string finding = c.check_place + words + "\r\n";
    EXPECT_TRUE(check.out.starts_with(finding) ||
                check.out.find("\r\n" + finding) != std::string::npos)
        << "the check has no finding " << finding << check.out;
  }
}

// An interrupted check says so, and nothing else.
TEST(CheckProgram, AnInterruptedCheckSaysSo) {
  scratch_dir dir;
  // The dialogue names a FIFO as the OXTS log, so the check blocks on it.
  write_journey(dir, "egi.txt\noxts.fifo\n0 0 t 2\n");
  ASSERT_EQ(::mkfifo(dir.file("oxts.fifo").c_str(), 0644), 0);
  started_program p({.command = {NAVBLEND_BIN, "--check", "d.txt"}, .dir = dir.path()});
  const int fd = open_fifo_for_writing(dir.file("oxts.fifo"), p);
  ASSERT_GE(fd, 0);
  // One complete record, so the check is stopped only after it has read a record.
  ASSERT_TRUE(write_all(fd, "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n"));
  // Held in its read of the FIFO, past the record.
  while (p.running() && !waits_reading(p.pid(), dir.file("oxts.fifo")))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above polls every millisecond until the program waits in its read of the FIFO or has
  // ended. Only then is SIGINT sent.
  EXPECT_TRUE(p.send_signal(SIGINT));
  const run_result r = p.finish();
  ::close(fd);
  // 130 is 128 plus SIGINT's number 2.
  EXPECT_EQ(r.status, 130);
  // Nothing on standard output: an interrupted check prints no findings and no summary.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "navblend: interrupted by SIGINT; the check was interrupted and shows no "
            "finding\r\n");
}

// The identity of the file decides, whatever name reaches it.
TEST(CheckProgram, KnowsAResultFileAndOneFileTwiceByIdentity) {
  scratch_dir dir;
  write_journey(dir, "egi.txt\n./oxts.txt\n0 0 t 2\n");
  write_file(dir.file("navblend.dif"), "old results\n");
  // egi.txt is another name of navblend.dif now.
  ASSERT_EQ(::unlink(dir.file("egi.txt").c_str()), 0);
  // A hard link: egi.txt and navblend.dif are now one file under two names.
  ASSERT_EQ(::link(dir.file("navblend.dif").c_str(), dir.file("egi.txt").c_str()), 0);
  run_result r = run_program(NAVBLEND_BIN, {"--check", "d.txt"}, dir.path(), "");
  // The finding names both the log's name and the result file it is.
  EXPECT_EQ(r.out, crlf({"d.txt:1: error: navblend: the EGI log egi.txt is the result file "
                         "navblend.dif; no file was created or changed: the merge would "
                         "overwrite the log with its results; move or rename the log first",
                         "navblend --check: 1 error, no warnings"}));
  EXPECT_EQ(r.status, 2);
  // The check changed nothing in the linked file.
  EXPECT_EQ(read_file(dir.file("navblend.dif")), "old results\n");

  write_file(dir.file("d.txt"), "oxts.txt\n./oxts.txt\n0 0 t 2\n");
  r = run_program(NAVBLEND_BIN, {"--check", "d.txt"}, dir.path(), "");
  EXPECT_NE(r.out.find("d.txt:2: warning: the OXTS log and the EGI log are the same file"),
            std::string::npos)
      << r.out;
}

// ---- The dialogue from a file ----------------------------------------------

TEST(DialogueFile, MissingOrUnreadableEndsTheRunBeforeAnyFile) {
  struct row {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  // A missing or unusable dialogue file gives status 8 for a merge and 2 for a check. Usage errors
  // end with LF and the help hint; the open failures end with CR LF.
  const row rows[] = {
      {{"none.txt"},
       "navblend: cannot open the dialogue file none.txt: No such file or directory\r\n",
       8},
      {{"sub"}, "navblend: the dialogue file sub is a directory\r\n", 8},
      {{"--check", "none.txt"},
       "navblend: cannot open the dialogue file none.txt: No such file or directory\r\n",
       2},
      {{"d.txt", "e.txt"}, "navblend: one dialogue file only: e.txt\nTry 'navblend --help'.\n", 2},
      {{"-x", "d.txt"}, "navblend: unknown option: -x\nTry 'navblend --help'.\n", 2},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.args.front());
    scratch_dir dir;
    write_journey(dir);
    // "sub" exists only to be named as a dialogue file that is a directory.
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    // Standard input holds a valid dialogue, so each failure here comes from the named file or the
    // options.
    const run_result r = run_program(NAVBLEND_BIN, c.args, dir.path(), dialogue);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
    EXPECT_FALSE(file_exists(dir.file("navblend.dif")));
  }
}

// ---- The hint at a terminal --------------------------------------------------

// The program with standard input on a pseudo-terminal that has been given
// `typed`, its other two streams in files; its status.
run_result run_at_terminal(const std::string& dir, std::string_view typed) {
  // O_NOCTTY keeps the test process from taking the pseudo-terminal as its controlling terminal.
  // Any setup failure returns an empty result.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  const pid_t pid = ::fork();
  // In the child, each failure before exec ends with `_exit(127)`, which skips the parent's exit
  // handlers and stream buffers.
  if (pid == 0) {
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0 || ::chdir(dir.c_str()) != 0) _exit(127);
    // The program's standard input is the pseudo-terminal's other end, put in raw mode; standard
    // output and error go to the two files.
    termios t;
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);  // the lines as written: no echo, no line editing
    ::tcsetattr(slave, TCSANOW, &t);
    ::dup2(slave, 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    ::close(master);
    ::execl(NAVBLEND_BIN, NAVBLEND_BIN, static_cast<char*>(nullptr));
    // Reached only when exec fails.
    _exit(127);
  }
  // Typed while the program starts: the terminal keeps it until read.
  (void)!::write(master, typed.data(), typed.size());
  // The program's end is collected before the master is closed, so the terminal stays open for the
  // whole run.
  int st = 0;
  ::waitpid(pid, &st, 0);
  ::close(master);
  run_result r;
  // -1 when the program did not exit normally, for example when it ended by a signal.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// At a terminal the program first writes a hint, ending its lines with CR LF, then runs the merge
// as usual.
TEST(TerminalHint, SaysOnceWhatTheProgramWaitsFor) {
  scratch_dir dir;
  write_journey(dir);
  const run_result at_terminal = run_at_terminal(dir.path(), dialogue);
  EXPECT_EQ(at_terminal.status, 0);
  EXPECT_EQ(at_terminal.err,
            crlf({"navblend: reading the dialogue from the terminal, three lines:",
                  "  the EGI log's name", "  the OXTS log's name",
                  "  two ignored numbers, T or F (EGI altitude: 4th or 8th value), the time "
                  "constant",
                  "(or give the dialogue as a file: navblend DIALOGUE)"}));
  // Otherwise the same run as from a file: the same console, the same results.
  const std::string dif = read_file(dir.file("navblend.dif"));
  scratch_dir piped;
  write_journey(piped);
  // The same dialogue through a pipe must print no hint.
  const run_result from_pipe = run_navblend(piped.path(), dialogue);
  EXPECT_EQ(from_pipe.err, "");
  // Apart from the hint, the two runs give the same standard output and the same difference file.
  EXPECT_EQ(at_terminal.out, from_pipe.out);
  EXPECT_EQ(dif, read_file(piped.file("navblend.dif")));
}

// ---- The capacity of one run ---------------------------------------------------

TEST(RunCapacity, ALogPastTheBuildsCapacityMergesWithTheOption) {
  // The OXTS log holds one record more than the build's capacity.
  scratch_dir dir;
  std::string big;
  // Each line is "10.xxxxxxxx 1 2 3 4 5 6\n", 24 characters, so 30 a record leaves room.
  big.reserve(30L * (maxn + 1));
  // maxn + 1 records from 10 h, 0.036 s apart; the EGI records sit inside.
  char line[64];
  // k runs from 0 to maxn inclusive: maxn + 1 records, each 1e-5 h (0.036 s) after the last.
  for (long k = 0; k <= maxn; ++k) {
    std::snprintf(line, sizeof line, "%.8f 1 2 3 4 5 6\n", 10.0 + static_cast<double>(k) * 1e-5);
    big += line;
  }
  write_file(dir.file("oxts.txt"), big);
  write_file(dir.file("egi.txt"), "9.9 0 0 0 0 0 0 0\n10.1 1 2 3 4 5 6 7\n10.2 1 2 3 4 5 6 7\n");
  const std::string dlg = "egi.txt\noxts.txt\n0 0 t 1\n";
  run_result r = run_navblend(dir.path(), dlg);
  // Status 1: the default capacity stops at the OXTS log.
  EXPECT_EQ(r.status, 1);
  const std::string larger = std::to_string(maxn + 1);
  // After the merge's own stop line comes a line that names the capacity taking the log, maxn + 1.
  EXPECT_EQ(r.err, "*** too many pts in oxts file, increase maxn\r\nnavblend: oxts.txt: " + larger +
                       " records; navblend --capacity " + larger + " takes the log\r\n");
  r = run_program(NAVBLEND_BIN, {"--capacity", larger}, dir.path(), dlg);
  EXPECT_EQ(r.status, 0) << r.err;
  // The read line's count is printed in seven places, as in "read1000000 oxts data".
  std::snprintf(line, sizeof line, "read%7ld oxts data", static_cast<long>(maxn) + 1);
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  // The run's capacity reaches the EGI stop too, with its own text. The
  // merge before it left navblend.coo, which this stop does not write.
  write_journey(dir);
  // The joined "--capacity=3" form. At capacity 3 the three EGI records inside the span are one
  // too many.
  r = run_program(NAVBLEND_BIN, {"--capacity=3"}, dir.path(), dialogue);
  EXPECT_EQ(r.status, 1);
  // The run ends with a line saying navblend.coo is left over from the run before.
  EXPECT_EQ(
      r.err,
      "*** too many egi pts, increase maxn\r\nnavblend: egi.txt: 3 records lie inside the OXTS "
      "span; navblend --capacity 4 takes the log\r\n"
      "navblend: navblend.coo is from an earlier run; navblend.dif is this run's\r\n");
}

TEST(RunCapacity, ABadValueIsRefusedBeforeAnyFile) {
  // Values below 3; values that are not plain decimal digits; 2147483647 and 99999999999, both
  // above the top of the range; a leading blank; and an empty value.
  const char* const bad[] = {"abc", "2", "-5", "1e6", "2147483647", "99999999999", " 7", ""};
  for (const char* v : bad) {
    SCOPED_TRACE(v);
    scratch_dir dir;
    write_journey(dir);
    const run_result r = run_program(NAVBLEND_BIN, {"--capacity", v}, dir.path(), dialogue);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "navblend: --capacity takes a whole number of records from 3 to "
              "2147483646: " +
                  std::string(*v ? v : "(nothing given)") + "\nTry 'navblend --help'.\n");
    // Each refusal comes before any file is touched.
    EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
  }
  // The option's value missing altogether.
  const run_result r = run_program(NAVBLEND_BIN, {"--capacity"}, ".", "");
  // Only the status is checked, not the wording.
  EXPECT_EQ(r.status, 2);
}

TEST(RunCapacity, StorageTheMachineCannotGiveIsToldBeforeAnyFile) {
  // This needs a build without sanitizers: under a 512 MB address-space limit their shadow memory
  // would fail first.
  if (sanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs far more room";
  scratch_dir dir;
  write_journey(dir);
  // 20 million records ask for 2.4 GB; the address space is held to 512 MB.
  const run_result r = run_program(
      "/bin/sh", {"-c", "ulimit -v 524288 && exec \"$0\" --capacity 20000000", NAVBLEND_BIN},
      dir.path(), dialogue);
  // Status 1 and one line: the run asks for its storage before it touches any file, and a 2.4 GB
  // request fails in a 524288 KiB address space.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "navblend: not enough memory for the run context, no file was touched\r\n");
  // No result file was created.
  EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
}

}  // namespace
}  // namespace nb::test
