// tests/safety_test.cc: result files that never lie and logs that are never
// touched: a log that is a result file, two runs in one directory,
// interrupts, result files that are streams, a read-only file system, and
// the ends of the range of a real value.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "merge/run.h"
#include "support/fixtures.h"
#include "support/journey.h"
#include "support/process.h"
#include "support/whole_run.h"

namespace nb::test {
namespace {

constexpr std::size_t record_bytes = 73;  // 71 characters, CR, LF

std::string stopped_console() { return journey::banner + journey::echo; }

// ---- A log that is also a result file ------------------------------------

// How a dialogue reaches the result file through a log name.
enum class spelling { name, dot_slash, log_links_to_result, result_links_to_log, hard_link };

struct alias_case {
  const char* log;     // "OXTS" or "EGI"
  const char* result;  // "navblend.coo" or "navblend.dif"
  spelling how;
};

// The row for one case: the log's bytes are the journey's, wherever they
// live, so that only the identity check can tell the run apart from a good
// one. No result file may be created or changed, and the log stays as it was.
whole_run alias_row(const alias_case& c) {
  const bool oxts = std::string_view(c.log) == "OXTS";
  const std::string result = c.result;
  const std::string& bytes = oxts ? journey::oxts : journey::egi;
  whole_run row{.name = std::string(c.log) + " log as " + result};
  std::string log_name;
  auto put_result = [&](const std::string& content) {
    (result == "navblend.coo" ? row.old_coo : row.old_dif) = content;
  };
  switch (c.how) {
    case spelling::name:
    case spelling::dot_slash:
      put_result(bytes);
      log_name = (c.how == spelling::dot_slash ? "./" : "") + result;
      row.name += c.how == spelling::dot_slash ? " by ./name" : " by name";
      break;
    case spelling::log_links_to_result:
      put_result(bytes);
      log_name = "log.txt";
      row.posix.links = {{"log.txt", result}};
      row.name += " through a symbolic link to it";
      break;
    case spelling::result_links_to_log:
      log_name = oxts ? "oxts.txt" : "egi.txt";
      row.posix.links = {{result, log_name}};
      (result == "navblend.coo" ? row.coo : row.dif) = link_to(log_name);
      row.name += " that is a symbolic link to the log";
      break;
    case spelling::hard_link:
      put_result(bytes);
      log_name = "log.txt";
      row.posix.hard_links = {{"log.txt", result}};
      row.name += " through a hard link";
      break;
  }
  row.posix_only = !row.posix.links.empty() || !row.posix.hard_links.empty();
  row.dialogue = oxts ? "egi.txt\n" + log_name + "\n0 0 t 0\n" : log_name + "\noxts.txt\n0 0 t 0\n";
  row.out = stopped_console();
  row.err = "navblend: the " + std::string(c.log) + " log " + log_name + " is the result file " +
            result + "; no file was created or changed\n";
  row.status = 1;
  return row;
}

TEST(Safety, LogThatIsAResultFileStopsBeforeAnyFileIsTouched) {
  for (const char* log : {"OXTS", "EGI"})
    for (const char* result : {"navblend.coo", "navblend.dif"})
      for (spelling how : {spelling::name, spelling::dot_slash, spelling::log_links_to_result,
                           spelling::result_links_to_log, spelling::hard_link})
        check_run(alias_row({log, result, how}));
}

// ---- The console where the stream stands ----------------------------------

// The console of a run whose OXTS log (named log) goes back in time at its
// third record: the free-format line with that time, then the stop.
std::string inverted_console(const std::string& log) {
  return stopped_console() + journey::oxts_reading +
         "10.20000000000000\n *** time inversion\nnavblend: " + log + ":3: this record\n";
}

// Users keep the console in files their shell opens: every byte of the
// program goes where the stream stands, after what others wrote there.
TEST(Safety, TheConsoleKeptInAFileKeepsEveryByte) {
  const std::string console = dos(journey::console());
  const std::string stop_err =
      "navblend: the OXTS log navblend.coo is the result file navblend.coo; no file was created "
      "or changed\r\n";
  // The third record goes back in time.
  const std::string inverted_oxts =
      "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n"
      "10.50 1.2 2.2 102.0 0.5 -0.5 180.0\n"
      "10.20 1.4 2.4 104.0 0.5 -0.5 -170.0\n";
  const whole_run cases[] = {
      {.name = "both streams into one file",
       .shell = "\"$NAVBLEND\" > log 2>&1",
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .made = {{"log", console}}},
      // Standard output goes out before each line on standard error, its
      // held-back line end too: the file reads in the order the run wrote.
      {.name = "both streams into one file, a stop",
       .old_coo = journey::oxts,
       .dialogue = "egi.txt\nnavblend.coo\n0 0 t 0\n",
       .shell = "\"$NAVBLEND\" > log 2>&1",
       .status = 1,
       .made = {{"log", dos(stopped_console()) + stop_err}}},
      // Standard output sent into standard error's pipe: the location line
      // and the folder are then compared as in every other row.
      {.name = "both streams into one pipe, a report",
       .egi = std::nullopt,
       .shell = "\"$NAVBLEND\" 1>&2",
       .err = stopped_console() +
              "The value of the STATUS specifier in an OPEN statement does not match the file "
              "status (unit=11).\n@where\nnavblend: unit 11, egi.txt: no such file; looked for in "
              "@dir\n",
       .status = 8},
      {.name = "both streams into one file, a stop in the middle of a phase",
       .oxts = inverted_oxts,
       .shell = "\"$NAVBLEND\" > log 2>&1",
       .status = 1,
       .dif = holding(""),
       .coo = holding(""),
       .made = {{"log", dos(inverted_console("oxts.txt"))}}},
      {.name = "both streams through one pipe into tee",
       .old_coo = journey::oxts,
       .dialogue = "egi.txt\nnavblend.coo\n0 0 t 0\n",
       .shell = "\"$NAVBLEND\" 2>&1 | tee log",
       .out = stopped_console() + from_dos(stop_err),
       .made = {{"log", dos(stopped_console()) + stop_err}}},
      // The warnings after a completed merge come after its whole console,
      // whatever they say: the log begins with what standard output alone
      // holds.
      {.name = "both streams into one file, a merge with a warning",
       .oxts = "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n"
               "10.50 1.2 NaN 102.0 0.5 -0.5 180.0\n"
               "11.00 1.4 2.4 104.0 0.5 -0.5 -170.0\n",
       .shell = "\"$NAVBLEND\" > log 2>&1; \"$NAVBLEND\" > out 2>/dev/null; "
                "if test -s out && test \"$(wc -c < log)\" -gt \"$(wc -c < out)\" && "
                "head -c \"$(wc -c < out)\" log | cmp -s - out; then echo in order > verdict; "
                "fi; rm -f log out",
       .dif = whole_records(3),
       .coo = whole_records(3),
       .made = {{"verdict", "in order\n"}}},
      // A failed run between good ones stands under its own banner.
      {.name = "a loop of runs into one file, the second one stopping",
       .more_files = {{"good.txt", journey::dialogue},
                      {"inverted.txt", inverted_oxts},
                      {"bad.txt", "egi.txt\ninverted.txt\n0 0 t 0\n"}},
       .shell = "for d in good.txt bad.txt good.txt; do \"$NAVBLEND\" < $d; done > all.log 2>&1",
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .made = {{"all.log", console + dos(inverted_console("inverted.txt")) + console}}},
      {.name = "between the lines of a script",
       .shell = "{ echo header; \"$NAVBLEND\"; echo footer; } > log",
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .made = {{"log", "header\n" + console + "footer\n"}}},
      {.name = "three runs of a loop into one file",
       .more_files = {{"dialogue.txt", journey::dialogue}},
       .shell = "for i in 1 2 3; do \"$NAVBLEND\" < dialogue.txt; done > all.log",
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .made = {{"all.log", console + console + console}}},
      {.name = "appended to a log",
       .shell = "echo before > log; \"$NAVBLEND\" >> log 2>&1",
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .made = {{"log", "before\n" + console}}},
  };
  for (whole_run c : cases) {
    c.posix_only = true;
    check_run(c);
  }
}

// ---- The ends of the range of a real value --------------------------------

// 2^-1074 written out in full: after the cut to 17 digits it lies just below
// itself.
const std::string smallest_in_full =
    "4.940656458412465441765687928682213723650598026143247644255856825006755072702087518652998363"
    "6163599237979656469544571773092665671035593979639877479601078187812630071319031140452784581"
    "7167848982103688718636056998730723050006387409153564984387312473397273169615140031715385398"
    "0741262385655911710266585566867681870395603106249319452715914924553293054565444011274801297"
    "0999954193198940908041656332452475714786901472678015935523861155013480352649347201937902681"
    "0710749170333222684475333572083243193609238289345836806010601150616980975307834227731832924"
    "7904982524730776375927247874656084778203734469699533647017972677717585125660551199131504891"
    "1014510378627381672509558373897335989936648099411642057026370902792427675445652290875386825"
    "064197182655334472656250E-324";

// The report shows a token cut to its first 512 characters, letters lowered.
std::string shown_token(const std::string& token) {
  std::string t = token.substr(0, 512);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

whole_run out_of_range_row(const std::string& value) {
  return {.name = "parameter " + value.substr(0, 24),
          .dialogue = "egi.txt\noxts.txt\n" + value + " 0 t 0\n",
          .out = journey::banner,
          .err = "Real number (" + shown_token(value) +
                 ")is out of range (unit= 5).\n@where\nnavblend: <stdin>:3: this record\n",
          .status = 8,
          .dif = absent(),
          .coo = absent()};
}

TEST(Safety, RealValuesAtTheEndsOfTheRange) {
  // Outside the range although a double is nearest: refused.
  for (const std::string& value :
       std::vector<std::string>{"4.9E-324", "2.4703282292062328E-324", "1.7976931348623158E308",
                                "-1.7976931348623158E308", smallest_in_full})
    check_run(out_of_range_row(value));
  // Their neighbours inside the range: the ignored parameters take them and
  // the run is the journey's.
  for (const char* values : {"1.7976931348623157E308 4.9406564584124655E-324",
                             "-1.7976931348623157E308 0.49406564584124655E-323"})
    check_run({.name = std::string("parameters ") + values,
               .dialogue = "egi.txt\noxts.txt\n" + std::string(values) + " t 0\n",
               .out = journey::console(),
               .dif = holding(journey::dif),
               .coo = holding(journey::coo)});
  // In a log the same rule holds.
  check_run({.name = "OXTS value 4.9E-324",
             .oxts = "10.00 1.0 2.0 100.0 4.9E-324 -0.5 170.0\n",
             .out = stopped_console() + journey::oxts_reading,
             .err = "Real number (4.9e-324)is out of range (unit=10).\n@where\n"
                    "navblend: oxts.txt:1: this record\n",
             .status = 8,
             .dif = holding(""),
             .coo = holding("")});
}

// ---- What a result file may hold after any run ----------------------------

// Exactly whole result records: a blank first, CR LF last, no other line end.
bool whole_records_only(const std::string& s) {
  if (s.size() % record_bytes != 0) return false;
  for (std::size_t at = 0; at < s.size(); at += record_bytes) {
    const std::string_view r(s.data() + at, record_bytes);
    if (r[0] != ' ' || r.substr(71) != "\r\n") return false;
    if (r.substr(0, 71).find_first_of("\r\n") != std::string_view::npos) return false;
  }
  return true;
}

// ---- A paced journey -------------------------------------------------------

// Two OXTS records an hour apart and 200 EGI records between them: the
// difference file passes a block (112 records) while the EGI log is read,
// and an EGI log that is a FIFO holds the run at any record.
struct paced_journey {
  std::string oxts = "10.0 1 2 3 4 5 6\n11.0 1 2 3 4 5 6\n";
  std::string egi_head = "9.0 0 0 0 0 0 0 0\n";  // before the span: read on its own
  std::vector<std::string> egi_records;
  run_result whole;  // the run of the whole journey
  paced_journey() {
    for (int k = 1; k <= 200; ++k)
      egi_records.push_back("10." + std::to_string(1000 + k).substr(1) + " 0 0 0 0 0 0 0\n");
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), oxts);
    write_file(dir.file("egi.txt"), egi(200));
    whole = run({.dir = dir.path(), .input = journey::dialogue});
    dif = from_dos(read_file(dir.file("navblend.dif")));
    coo = from_dos(read_file(dir.file("navblend.coo")));
  }
  // The head and the first n records inside the span.
  std::string egi(int n) const {
    std::string s = egi_head;
    for (int k = 0; k < n; ++k) s += egi_records[static_cast<std::size_t>(k)];
    return s;
  }
  // The console as far as the line the run shows before reading the EGI log.
  std::string console_to_egi() const {
    const std::string out = from_dos(whole.out);
    return out.substr(0, out.find(journey::egi_reading) + journey::egi_reading.size());
  }
  std::string dif, coo;
};

const paced_journey& paced() {
  static const paced_journey j;
  return j;
}

// ---- Interrupts and kills ----------------------------------------------------

// Where the run is held when the signal comes. The run waits for more of a
// FIFO log, every record before that point handled.
enum class moment {
  first_oxts_read,  // all four opens done, no record read: nothing written
  egi_record_40,    // 40 difference records written, all still in the block
  egi_record_150,   // 150: one block in the new file, 38 records in the next
};

struct signal_case {
  int signal;
  const char* name;
  moment when;
  bool old_files;  // old result files, longer than anything the run writes
};

int records_at(moment m) { return m == moment::egi_record_40 ? 40 : 150; }

whole_run signal_row(const signal_case& c) {
  const paced_journey& j = paced();
  const std::string old(20'000, 'x');
  const bool caught = c.signal == SIGINT || c.signal == SIGTERM || c.signal == SIGHUP;
  const bool at_oxts = c.when == moment::first_oxts_read;
  const int n = at_oxts ? 0 : records_at(c.when);
  whole_run row{
      .name = std::string(c.name) + " at " +
              (at_oxts ? "the first OXTS read" : "EGI record " + std::to_string(n)) +
              (c.old_files ? ", old files" : ", no old files"),
      .oxts = j.oxts,
      .egi = j.egi(200),
      .dialogue = at_oxts ? "egi.txt\noxts.fifo\n0 0 t 0\n" : "egi.txt\negi.fifo\n0 0 t 0\n",
      .posix_only = true};
  // The dialogue names the FIFO as the OXTS log at the first moment, as the
  // EGI log at the others.
  if (!at_oxts) row.dialogue = "egi.fifo\noxts.txt\n0 0 t 0\n";
  row.posix.fifo = {.name = at_oxts ? "oxts.fifo" : "egi.fifo",
                    .feed = at_oxts ? "" : j.egi(n),
                    .signal = c.signal};
  if (c.old_files) row.old_dif = row.old_coo = old;
  if (!caught) {
    // Nothing the run can do: the previous files stay whole under their
    // names, and the next run in the folder clears what this one left.
    row.status = -1;
    row.killed = true;
    return row;
  }
  row.status = 128 + c.signal;
  row.out = at_oxts ? journey::banner + journey::echo + journey::oxts_reading : j.console_to_egi();
  // With old files both stay as they were; without, the whole records
  // written before the signal stay, and a file this run wrote no record to
  // is made empty.
  if (c.old_files) {
    row.err = "navblend: interrupted by " + std::string(c.name) +
              "\nnavblend: the previous navblend.coo and navblend.dif are kept\n";
    return row;
  }
  row.err = "navblend: interrupted by " + std::string(c.name) +
            "; the result files hold only the records written before it\n";
  row.dif = holding(n > 0 ? journey::first_lines(j.dif, n) : "");
  row.coo = holding("");
  return row;
}

TEST(Safety, InterruptedOrKilledRunsLeaveWholeRecordsOrThePreviousFile) {
  for (auto [sig, name] : {std::pair{SIGINT, "SIGINT"},
                           {SIGTERM, "SIGTERM"},
                           {SIGHUP, "SIGHUP"},
                           {SIGKILL, "SIGKILL"},
                           {SIGUSR1, "SIGUSR1"}})
    for (moment when : {moment::first_oxts_read, moment::egi_record_40, moment::egi_record_150})
      for (bool old_files : {false, true}) check_run(signal_row({sig, name, when, old_files}));
}

// Started with SIGHUP ignored (nohup, a background job of a script), the
// run stays deaf to it: closing the terminal does not cut the merge.
TEST(Safety, ASignalIgnoredAtTheStartStaysIgnored) {
  const paced_journey& j = paced();
  whole_run row{.name = "SIGHUP ignored, sent at EGI record 40",
                .oxts = j.oxts,
                .egi = j.egi(200),
                .old_dif = "old\n",
                .old_coo = "old\n",
                .dialogue = "egi.fifo\noxts.txt\n0 0 t 0\n",
                .out = from_dos(j.whole.out),
                .dif = holding(j.dif),
                .coo = holding(j.coo),
                .posix_only = true};
  std::string rest;
  for (std::size_t k = 40; k < j.egi_records.size(); ++k) rest += j.egi_records[k];
  row.posix.fifo = {.name = "egi.fifo", .feed = j.egi(40), .signal = SIGHUP, .rest = rest};
  row.posix.ignored = {SIGHUP};
  check_run(row);
}

// What is done to a result file's name while the run goes on never reaches
// another file: the run's records take the name at the end, and a log put
// under the name is not touched.
TEST(Safety, ANameChangedDuringTheRunNeverReachesAnotherFile) {
  const paced_journey& j = paced();
  const std::string log_before = j.egi(200);
  struct change_case {
    const char* name;
    fifo_log change;
    std::vector<std::pair<std::string, std::string>> more_files;
    const char* kept;  // a file that must hold the old results afterwards
  };
  const change_case cases[] = {
      {"navblend.coo replaced by a symbolic link to the EGI log",
       {.remove = "navblend.coo", .links = {{"navblend.coo", "egi.txt"}}},
       {},
       nullptr},
      {"navblend.dif replaced by a hard link to the OXTS log",
       {.remove = "navblend.dif", .hard_links = {{"navblend.dif", "oxts.txt"}}},
       {},
       nullptr},
      {"both renamed away",
       {.renames = {{"navblend.coo", "old.coo"}, {"navblend.dif", "old.dif"}}},
       {},
       "old.coo"},
  };
  for (const change_case& c : cases) {
    whole_run row{.name = c.name,
                  .oxts = j.oxts,
                  .egi = log_before,
                  .more_files = c.more_files,
                  .old_dif = "old\n",
                  .old_coo = "old\n",
                  .dialogue = "egi.txt\noxts.fifo\n0 0 t 0\n",
                  .out = from_dos(j.whole.out),
                  .dif = holding(j.dif),
                  .coo = holding(j.coo),
                  .posix_only = true};
    row.posix.fifo = c.change;
    row.posix.fifo.name = "oxts.fifo";
    row.posix.fifo.feed = j.oxts;
    check_run(row);
  }
}

// ---- What a result file carries ----------------------------------------------

// The results take the old file's place without dropping what it carries:
// a new file renamed over it takes its attributes, ACL, mode and owner;
// where a rename would lose something (a second name, an owner the run
// cannot give, a folder that takes no new file or refuses the rename) the
// old file is written in place.
TEST(Safety, ResultFilesKeepWhatTheyCarry) {
  const std::string old = std::string(300, 'o') + "\n";  // longer than the results
  constexpr long user = 1000;
  const std::vector<std::pair<std::string, unsigned>> shared_modes = {{"navblend.coo", 0666},
                                                                      {"navblend.dif", 0666}};
  const std::vector<std::pair<std::string, std::pair<long, long>>> roots = {
      {"navblend.coo", {0, 0}}, {"navblend.dif", {0, 0}}};
  const whole_run cases[] = {
      {.name = "a second name (hard link): written in place, both names hold the results",
       .old_coo = old,
       .out = journey::console(),
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .made = {{"published.coo", dos(journey::coo)}},
       .posix_only = true,
       .posix = {.hard_links = {{"published.coo", "navblend.coo"}}}},
      {.name = "an extended attribute, an ACL entry and the mode stay",
       .old_dif = old,
       .old_coo = old,
       .out = journey::console(),
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .posix_only = true,
       .posix = {.attributes = {{"navblend.dif", "user.flight", "0612"}},
                 .acls = {{"navblend.coo", "u:1000:rw"}},
                 .modes = {{"navblend.coo", 0640}, {"navblend.dif", 0600}}}},
      {.name = "another user's file keeps its owner and group",
       .old_coo = old,
       .out = journey::console(),
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .posix_only = true,
       .posix = {.owners = {{"navblend.coo", {user, user}}}}},
      {.name = "an owner the run cannot give: written in place",
       .old_dif = old,
       .old_coo = old,
       .out = journey::console(),
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .posix_only = true,
       .posix = {.modes = shared_modes, .owners = roots, .folder_mode = 0777, .run_as = user}},
      {.name = "a sticky folder that refuses the rename: written in place",
       .old_dif = old,
       .old_coo = old,
       .out = journey::console(),
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .posix_only = true,
       .posix = {.modes = shared_modes, .owners = roots, .folder_mode = 01777, .run_as = user}},
      {.name = "a folder that takes no new file: written in place",
       .old_dif = old,
       .old_coo = old,
       .out = journey::console(),
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .posix_only = true,
       .posix = {.owners = {{"navblend.coo", {user, user}}, {"navblend.dif", {user, user}}},
                 .folder_mode = 0555,
                 .run_as = user}},
  };
  check_rows(cases);
}

// The check says which result files the merge writes in place and why;
// where each of them is, a folder that takes no new file stops nothing.
TEST(Safety, TheCheckSaysWhichWayEachResultIsWritten) {
  constexpr long user = 1000;
  const std::string warning =
      "<stdin>:3: warning: the time constant 0 means no smoothing: each corrected record takes "
      "the raw difference at its time, so the result follows the EGI solution and its noise; "
      "give a positive time constant, counted in EGI records\n";
  const std::string summary =
      "navblend --check: no errors, 1 warning; the merge takes 3 OXTS records and 3 EGI records "
      "inside their span, and writes 3 corrected records\n";
  auto in_place = [](const char* file, const char* why) {
    return std::string(file) +
           ": note: the merge writes this file in place, not as a new file renamed over it: " +
           why +
           "; a program that reads it during the merge may see old and new records mixed, and a "
           "failed merge leaves whole records of its own\n";
  };
  const std::vector<std::pair<std::string, std::pair<long, long>>> users = {
      {"navblend.coo", {user, user}}, {"navblend.dif", {user, user}}};
  const std::vector<std::pair<std::string, std::pair<long, long>>> roots = {
      {"navblend.coo", {0, 0}}, {"navblend.dif", {0, 0}}};
  const std::vector<std::pair<std::string, unsigned>> shared = {{"navblend.coo", 0666},
                                                                {"navblend.dif", 0666}};
  const whole_run cases[] = {
      {.name = "replaced: nothing to say",
       .old_dif = "old\n",
       .old_coo = "old\n",
       .args = {"--check"},
       .out = warning + summary,
       .status = 1},
      {.name = "a hard link",
       .old_coo = "old\n",
       .args = {"--check"},
       .out = warning +
              in_place("navblend.coo",
                       "it has other names (hard links), which a new file renamed over it would "
                       "leave with the old results") +
              summary,
       .status = 1,
       .posix_only = true,
       .posix = {.hard_links = {{"published.coo", "navblend.coo"}}}},
      {.name = "a sticky folder and another user's files",
       .old_dif = "old\n",
       .old_coo = "old\n",
       .args = {"--check"},
       .out = warning +
              in_place("navblend.coo",
                       "its folder has the sticky bit and the file is another user's, so a "
                       "rename over it would be refused") +
              in_place("navblend.dif",
                       "its folder has the sticky bit and the file is another user's, so a "
                       "rename over it would be refused") +
              summary,
       .status = 1,
       .posix_only = true,
       .posix = {.modes = shared, .owners = roots, .folder_mode = 01777, .run_as = user}},
      {.name = "an owner this user cannot give",
       .old_coo = "old\n",
       .args = {"--check"},
       .out =
           warning +
           in_place("navblend.coo", "its owner or group is one this user cannot give a new file") +
           summary,
       .status = 1,
       .posix_only = true,
       .posix = {.modes = {{"navblend.coo", 0666}},
                 .owners = {{"navblend.coo", {0, 0}}},
                 .folder_mode = 0777,
                 .run_as = user}},
      {.name = "a folder that takes no new file, both files there",
       .old_dif = "old\n",
       .old_coo = "old\n",
       .args = {"--check"},
       .out = warning + in_place("navblend.coo", "its folder takes no new file from this user") +
              in_place("navblend.dif", "its folder takes no new file from this user") + summary,
       .status = 1,
       .posix_only = true,
       .posix = {.owners = users, .folder_mode = 0555, .run_as = user}},
  };
  check_rows(cases);
}

// ---- A pair from one run, or the previous pair -----------------------------------

// A run that fails a result file's write keeps the previous pair where there
// is one, and says so; without one, the whole records written stay. A stop
// that leaves one file of this run beside an earlier run's says which.
// Nothing is written where the dialogue is a result file or a path would be
// too long.
TEST(Safety, APairFromOneRunOrThePreviousPair) {
  const std::string both_kept = "navblend: the previous navblend.coo and navblend.dif are kept\n";
  auto too_large = [](const char* unit) {
    return "File too large (write, errno=27, unit=" + std::string(unit) + ").\n";
  };
  std::string long_target;
  // 1017 characters: the link is followed, but ".navblend.coo.PID.new" beside
  // its target passes the 1024 the program builds.
  while (long_target.size() < 1005) long_target += "dd/";
  long_target += "navblend.coo";
  const whole_run cases[] = {
      // 100 bytes take one record of each file.
      {.name = "a file size limit, old files: both stay",
       .old_dif = "old dif\n",
       .old_coo = "old coo\n",
       .out = journey::console(),
       .err = too_large("20") + too_large("21") + both_kept,
       .status = 12,
       .posix_only = true,
       .posix = {.file_size_limit = 100}},
      {.name = "a file size limit, no old files: the whole records written",
       .out = journey::console(),
       .err = too_large("20") + too_large("21"),
       .status = 12,
       .dif = holding(journey::first_lines(journey::dif, 1)),
       .coo = holding(journey::first_lines(journey::coo, 1)),
       .posix_only = true,
       .posix = {.file_size_limit = 100}},
      {.name = "a file size limit, only an old coordinate file: it stays, no difference file",
       .old_coo = "old coo\n",
       .out = journey::console(),
       .err = too_large("20") + too_large("21") +
              "navblend: the previous navblend.coo is kept; no navblend.dif is left, as there "
              "was none\n",
       .status = 12,
       .dif = absent(),
       .posix_only = true,
       .posix = {.file_size_limit = 100}},
      // A file written in place has no previous file left to keep.
      {.name = "a file size limit, a coordinate file with a second name: whole records in place",
       .old_coo = std::string(300, 'o') + "\n",
       .out = journey::console(),
       .err = too_large("20") + too_large("21"),
       .status = 12,
       .dif = holding(journey::first_lines(journey::dif, 1)),
       .coo = holding(journey::first_lines(journey::coo, 1)),
       .made = {{"published.coo", dos(journey::first_lines(journey::coo, 1))}},
       .posix_only = true,
       .posix = {.hard_links = {{"published.coo", "navblend.coo"}}, .file_size_limit = 100}},
      {.name = "a stop after the differences: the coordinate file is an earlier run's",
       .egi = "9.90 0 0 0 0 0 0 0\n10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n",
       .old_dif = "old dif\n",
       .old_coo = "old coo\n",
       .out = journey::banner + journey::echo + journey::oxts_reading + journey::oxts_stats +
              journey::egi_reading +
              "number of egi data read in oxts time interval:       1\n"
              "average time spacing: ****** sec, max gap: 0.000 sec at   0.0000\n",
       .err = "*** too few egi pts\nnavblend: egi.txt: 1 record lies inside the OXTS span of 10 "
              "to 11 h; its first record is at 9.9 h and the last one read at 10 h\n"
              "navblend: navblend.coo is from an earlier run; navblend.dif is this run's\n",
       .status = 1,
       .dif = holding(journey::first_lines(journey::dif, 1))},
      {.name = "the dialogue file is a result file",
       .old_coo = journey::dialogue,
       .args = {"navblend.coo"},
       .out = journey::banner,
       .err = "navblend: the dialogue navblend.coo is the result file navblend.coo; no file was "
              "created or changed\n",
       .status = 1,
       .dif = absent()},
      {.name = "standard input is a result file",
       .old_dif = journey::dialogue,
       .shell = "\"$NAVBLEND\" < navblend.dif",
       .out = journey::banner,
       .err = "navblend: the dialogue <stdin> is the result file navblend.dif; no file was "
              "created or changed\n",
       .status = 1,
       .coo = absent(),
       .posix_only = true},
      {.name = "a link whose target leaves no room for the new file's name",
       .out = journey::banner + journey::echo,
       .err = "File name too long (open, errno=36, unit=20).\n@where\n",
       .status = 12,
       .dif = absent(),
       .coo = link_to(long_target),
       .posix_only = true,
       .posix = {.links = {{"navblend.coo", long_target}}}},
  };
  check_rows(cases);
}

// ---- Two runs in one directory ---------------------------------------------

// The count an I7 field shows after label on a console; 0 when not there.
std::size_t count_after(const std::string& console, const std::string& label) {
  const std::size_t at = console.find(label);
  if (at == std::string::npos) return 0;
  const std::string field = console.substr(at + label.size(), 7);
  const std::size_t first = field.find_first_not_of(' ');
  std::size_t n = 0;
  if (first != std::string::npos) std::from_chars(field.data() + first, field.data() + 7, n);
  return n;
}

// A second run in the folder of a running one stops before it makes or
// changes a file, whatever was done to the result files meanwhile; a reader
// of a result file meanwhile gets the previous file whole.
TEST(Safety, SecondRunStopsWhileTheFirstRunsInTheFolder) {
  for (bool renamed_away : {false, true}) {
    SCOPED_TRACE(renamed_away ? "results renamed away meanwhile" : "results left as they are");
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), journey::oxts);
    write_file(dir.file("navblend.dif"), "old dif\r\n");
    write_file(dir.file("navblend.coo"), "old coo\r\n");
    ASSERT_EQ(::mkfifo(dir.file("egi.fifo").c_str(), 0644), 0);
    // The first run waits at its EGI log, a FIFO, with its new files made.
    started_program first({.dir = dir.path(), .input = "egi.fifo\noxts.txt\n0 0 t 0\n"});
    const int feed = open_fifo_for_writing(dir.file("egi.fifo"), first);
    ASSERT_GE(feed, 0);
    EXPECT_EQ(read_file(dir.file("navblend.coo")), "old coo\r\n");
    EXPECT_EQ(read_file(dir.file("navblend.dif")), "old dif\r\n");
    if (renamed_away) {
      ASSERT_EQ(::rename(dir.file("navblend.coo").c_str(), dir.file("old.coo").c_str()), 0);
      ASSERT_EQ(::rename(dir.file("navblend.dif").c_str(), dir.file("old.dif").c_str()), 0);
    }
    // The second, with logs of its own, finds the folder taken.
    write_file(dir.file("egi.txt"), journey::egi);
    const std::string before = folder_names(dir.path());
    const run_result second = run({.dir = dir.path(), .input = journey::dialogue});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, dos("navblend: another run is writing navblend.coo in this directory; "
                              "nothing was written\n"));
    EXPECT_EQ(second.out, dos(stopped_console()));
    EXPECT_EQ(folder_names(dir.path()), before);
    // The first run goes on as if nothing happened.
    ASSERT_TRUE(write_and_close(feed, journey::egi));
    const run_result r = first.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("navblend.dif")), dos(journey::dif));
    EXPECT_EQ(read_file(dir.file("navblend.coo")), dos(journey::coo));
    if (renamed_away) {
      EXPECT_EQ(read_file(dir.file("old.coo")), "old coo\r\n");
      EXPECT_EQ(read_file(dir.file("old.dif")), "old dif\r\n");
    }
  }
}

// A new file is left over when no process holds it, whatever process id
// its name carries (one reused since, or one of another PID namespace);
// one a live run holds stays.
TEST(Safety, LeftOversAreJudgedByTheirLock) {
  scratch_dir dir;
  write_file(dir.file("oxts.txt"), journey::oxts);
  write_file(dir.file("egi.txt"), journey::egi);
  write_file(dir.file(".navblend.coo.1.new"), "a run's whose pid is taken again\n");
  write_file(dir.file(".navblend.dif.4000000000.new"), "a killed run's\n");
  write_file(dir.file(".navblend.dif.77-2.new"), "a killed run's second name\n");
  write_file(dir.file(".navblend.dif.x.new"), "not ours\n");
  write_file(dir.file(".navblend.coo.2.new"), "a live run's\n");
  const int held = ::open(dir.file(".navblend.coo.2.new").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const run_result r = run({.dir = dir.path(), .input = journey::dialogue});
  ::close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("navblend.coo")), dos(journey::coo));
  EXPECT_EQ(folder_names(dir.path()),
            ".navblend.coo.2.new .navblend.dif.x.new egi.txt navblend.coo navblend.dif oxts.txt");
}

// A journey of full capacity: runs long enough to start together.
struct full_journey {
  std::string oxts, egi;
  full_journey() {
    constexpr long t0 = 100000000;
    for (long k = 0; k < maxn; ++k) {
      journey::put_time(oxts, t0 + 4 * k);
      oxts += " 0.5 0.25 100 1 -1 90\n";
    }
    egi = "9.9999999 0 0 0 0 0 0 0\n";
    for (long j = 0; j + 1 < maxn; ++j) {
      journey::put_time(egi, t0 + 4 * j + 2);
      egi += " 0.4 0.2 0 0.5 -0.5 80 99\n";
    }
  }
};

// Started together: each run either merges whole or stops before writing,
// and the files hold one whole merge, never a mixture.
TEST(Safety, TwoRunsStartedTogetherNeverMixTheirRecords) {
  if (sanitized) GTEST_SKIP() << "full-capacity runs under the sanitizers take too long";
  static const full_journey j;
  // The second run's OXTS log is shorter: its files are shorter.
  const std::string short_oxts = j.oxts.substr(0, j.oxts.size() / 3);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), j.oxts);
    write_file(dir.file("short.txt"), short_oxts);
    write_file(dir.file("egi.txt"), j.egi);
    started_program a({.dir = dir.path(), .input = "egi.txt\noxts.txt\n0 0 t 0\n"});
    started_program b({.dir = dir.path(), .input = "egi.txt\nshort.txt\n0 0 t 0\n"});
    const run_result ra = a.finish(), rb = b.finish();
    for (const run_result* r : {&ra, &rb}) {
      EXPECT_TRUE(r->status == 0 || r->status == 1) << r->status << ": " << r->err;
      if (r->status == 1) {
        EXPECT_TRUE(r->err.starts_with("navblend: another run is writing navblend.")) << r->err;
      }
    }
    EXPECT_TRUE(ra.status == 0 || rb.status == 0) << "neither run merged";
    const std::string dif = read_file(dir.file("navblend.dif"));
    const std::string coo = read_file(dir.file("navblend.coo"));
    EXPECT_TRUE(whole_records_only(dif));
    EXPECT_TRUE(whole_records_only(coo));
    // The files hold what one run that merged wrote: its counts.
    bool one_run = false;
    for (const run_result* r : {&ra, &rb})
      if (r->status == 0)
        one_run |= dif.size() == count_after(r->out, "egi data read in oxts time interval: ") *
                                     record_bytes &&
                   coo.size() == count_after(r->out, "Draped oxts recs output:") * record_bytes;
    EXPECT_TRUE(one_run) << "navblend.dif of " << dif.size() << " and navblend.coo of "
                         << coo.size() << " bytes are no run's records";
  }
}

// ---- Result files that are streams ----------------------------------------

// With no reader yet the run waits, as any writer of a FIFO does, instead of
// reading its own records back or losing them in the pipe; the reader that
// comes gets exactly the records.
TEST(Safety, ResultFileThatIsAFifoGetsExactlyTheRecords) {
  for (const char* fifo : {"navblend.dif", "navblend.coo"}) {
    SCOPED_TRACE(fifo);
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), journey::oxts);
    write_file(dir.file("egi.txt"), journey::egi);
    ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0644), 0);
    started_program p({.dir = dir.path(), .input = journey::dialogue});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(p.running()) << "the run did not wait for a reader of " << fifo;
    std::string got;
    const int fd = ::open(dir.file(fifo).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, n);
    ::close(fd);
    const run_result r = p.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, dos(journey::console()));
    const bool dif_is_fifo = std::string_view(fifo) == "navblend.dif";
    EXPECT_EQ(got, dos(dif_is_fifo ? journey::dif : journey::coo));
    const std::string other = dir.file(dif_is_fifo ? "navblend.coo" : "navblend.dif");
    EXPECT_EQ(read_file(other), dos(dif_is_fifo ? journey::coo : journey::dif));
    struct stat st;
    ASSERT_EQ(::stat(dir.file(fifo).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still a FIFO";
  }
}

// ---- A read-only file system ------------------------------------------------

// Old result files on a file system mounted read-only: read-write is
// refused, read-only is granted, and the report names the refusal.
TEST(Safety, ReadOnlyFileSystemReportsItsRefusal) {
  scratch_dir dir;
  const std::string at = dir.file("ro");
  ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "this machine lets the test mount no file system";
  struct unmount {
    std::string at;
    ~unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } later{at};
  write_file(at + "/oxts.txt", journey::oxts);
  write_file(at + "/egi.txt", journey::egi);
  write_file(at + "/navblend.dif", "old dif");
  write_file(at + "/navblend.coo", "old coo");
  ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const run_result r = run({.dir = at, .input = journey::dialogue});
  EXPECT_EQ(r.status, 12);
  // The three records of each file wait in their blocks until the end,
  // where each write fails: the text line, then what the check would say.
  const std::string no_new_file =
      ": the working folder takes no new file (Read-only file system): the merge writes each "
      "result file as a new file beside the old one and fails; run it in a folder you may write "
      "to\n";
  EXPECT_EQ(r.err, dos("Read-only file system (write, errno=30, unit=20).\n"
                       "navblend: unit 20, navblend.coo" +
                       no_new_file +
                       "Read-only file system (write, errno=30, unit=21).\n"
                       "navblend: unit 21, navblend.dif" +
                       no_new_file));
  EXPECT_EQ(r.out, dos(journey::console()));
  EXPECT_EQ(read_file(at + "/navblend.dif"), "old dif");
  EXPECT_EQ(read_file(at + "/navblend.coo"), "old coo");
}

}  // namespace
}  // namespace nb::test
