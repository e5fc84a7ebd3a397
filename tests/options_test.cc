// tests/options_test.cc: the dialogue given as options (--egi, --oxts,
// --tau, --altitude) and the working folder (-C), run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"
#include "support/journey.h"
#include "support/whole_run.h"

namespace nb::test {
namespace {

namespace fs = std::filesystem;

// ---- The same run as the dialogue ----------------------------------------

// Everything a run leaves that a user sees.
struct outcome {
  // Status and the two streams, with the scratch folder's path in err already replaced.
  run_result streams;
  // What file_state reports for each result file after the run, compared as they stand.
  std::optional<std::string> dif, coo;
};

// One run in a fresh folder holding the files; input is standard input.
outcome run_in_folder(const std::vector<std::pair<std::string, std::string>>& files, bool example,
                      const std::vector<std::string>& args, std::string_view input) {
  scratch_dir dir;
  if (example) copy_example(dir.path());
  for (const auto& [name, bytes] : files) write_file(dir.file(name), bytes);
  // Runs in a fresh scratch folder each time, so the path differs between two runs of the same
  // case. The loop below removes that difference.
  outcome o{run_program(NAVBLEND_BIN, args, dir.path(), input), {}, {}};
  // A missing log is told with the folder it was looked for in: this one.
  std::string& err = o.streams.err;
  // Each search starts again from the start of err. This ends because "@dir" never contains the
  // path itself.
  for (std::size_t at; (at = err.find(dir.path())) != std::string::npos;)
    err.replace(at, dir.path().size(), "@dir");
  o.dif = file_state(dir.file("navblend.dif"));
  o.coo = file_state(dir.file("navblend.coo"));
  return o;
}

// All five parts must match, including both result files, so an identical console with different
// results still fails.
void expect_same(const outcome& got, const outcome& want) {
  EXPECT_EQ(got.streams.status, want.streams.status);
  EXPECT_EQ(got.streams.out, want.streams.out);
  EXPECT_EQ(got.streams.err, want.streams.err);
  EXPECT_EQ(got.dif, want.dif);
  EXPECT_EQ(got.coo, want.coo);
}

// A file name of exactly 72 characters: the whole name field.
const std::string name72 = std::string(64, 'e') + "_egi.txt";

// The options against the dialogue they stand for, each in a folder of its
// own. The options run is given a dialogue on standard input that would
// fail, to show that it never reads it.
struct same_case {
  // Shown by SCOPED_TRACE so a failure names its case.
  const char* name;
  // Written after the journey's two logs, which run_in_folder's caller puts first.
  std::vector<std::pair<std::string, std::string>> files;  // besides the journey's logs
  // Fed on standard input to the run that takes no options.
  std::string dialogue;
  // Given to the run whose standard input is a dialogue that would fail.
  std::vector<std::string> args;
};

// Each case holds the dialogue and the options for the same merge. This covers the altitude
// default of 4 against 8 (the T/F field), tau typed as the reader spells it, the full 72-character
// name, leading blanks and tabs, and the errors of a missing log, a result file as a log, time
// going back and swapped names.
const same_case same_cases[] = {
    {"the journey, altitude 4 by default",
     {},
     "egi.txt\noxts.txt\n0 0 T 0\n",
     {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "0"}},
    {"altitude 8 and smoothing",
     {},
     "egi.txt\noxts.txt\n0 0 F 1.5\n",
     {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "1.5", "--altitude", "8"}},
    {"altitude 4 given, options as NAME=VALUE and in another order",
     {},
     "egi.txt\noxts.txt\n0 0 T 2\n",
     {"--tau=2", "--altitude=4", "--oxts=oxts.txt", "--egi=egi.txt"}},
    // The time constant goes into the record as typed: the echo shows what
    // the reader made of it.
    {"tau as the reader spells it",
     {},
     "egi.txt\noxts.txt\n0 0 T +.25D1\n",
     {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "+.25D1"}},
    {"negative tau: no smoothing",
     {},
     "egi.txt\noxts.txt\n0 0 T -5\n",
     {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "-5"}},
    {"tau too wide for the echo",
     {},
     "egi.txt\noxts.txt\n0 0 T 1e7\n",
     {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "1e7"}},
    {"a name of the whole 72 characters",
     {{name72, journey::egi}},
     name72 + "\noxts.txt\n0 0 T 0\n",
     {"--egi", name72, "--oxts", "oxts.txt", "--tau", "0"}},
    // Leading blanks and tabs are part of a name line: the file has them.
    {"a leading blank and a tab kept in the names",
     {{" egi.txt", journey::egi}, {"ox\tts.txt", journey::oxts}},
     " egi.txt\nox\tts.txt\n0 0 T 0\n",
     {"--egi", " egi.txt", "--oxts", "ox\tts.txt", "--tau", "0"}},
    {"a missing log: the same error report",
     {},
     "egi.txt\nnone.txt\n0 0 T 0\n",
     {"--egi", "egi.txt", "--oxts", "none.txt", "--tau", "0"}},
    {"a log that is a result file: the same refusal",
     {{"navblend.dif", "old\n"}},
     "navblend.dif\noxts.txt\n0 0 T 0\n",
     {"--egi", "navblend.dif", "--oxts", "oxts.txt", "--tau", "0"}},
    {"the OXTS log's time goes back: the same stop",
     {{"back.txt", "10.0 1 2 3 4 5 6\n9.0 1 2 3 4 5 6\n"}},
     "egi.txt\nback.txt\n0 0 T 0\n",
     {"--egi", "egi.txt", "--oxts", "back.txt", "--tau", "0"}},
    {"the names swapped: the same error report",
     {},
     "oxts.txt\negi.txt\n0 0 T 0\n",
     {"--egi", "oxts.txt", "--oxts", "egi.txt", "--tau", "0"}},
};

// want reads the dialogue from standard input. got takes the options with "no-such-log\n" on
// standard input, which as a dialogue would name a missing log. Any read of standard input by the
// options run would therefore show up in the comparison.
TEST(OptionsAsDialogue, RunExactlyTheMergeOfTheDialogue) {
  for (const same_case& c : same_cases) {
    SCOPED_TRACE(c.name);
    auto files = c.files;
    // Inserting at the front writes the journey's logs before the case's own files.
    files.insert(files.begin(), {{"oxts.txt", journey::oxts}, {"egi.txt", journey::egi}});
    const outcome want = run_in_folder(files, false, {}, c.dialogue);
    const outcome got = run_in_folder(files, false, c.args, "no-such-log\n");
    expect_same(got, want);
  }
}

TEST(OptionsAsDialogue, TheAltitudeOptionPicksTheColumn) {
  // The journey's 4th and 8th EGI values differ by 1 m: the difference
  // files must too, or --altitude reached nothing.
  const std::vector<std::pair<std::string, std::string>> files = {{"oxts.txt", journey::oxts},
                                                                  {"egi.txt", journey::egi}};
  const std::vector<std::string> base = {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "0"};
  std::vector<std::string> eighth = base;
  eighth.insert(eighth.end(), {"--altitude", "8"});
  // Both runs get empty standard input, so only the options choose the column.
  const outcome four = run_in_folder(files, false, base, "");
  const outcome eight = run_in_folder(files, false, eighth, "");
  // The 4th value gives the journey's expected difference file, passed through dos. The 8th must
  // give a file that exists and differs from it.
  EXPECT_EQ(four.dif, dos(journey::dif));
  ASSERT_TRUE(eight.dif.has_value());
  EXPECT_NE(eight.dif, four.dif);
}

TEST(OptionsAsDialogue, TheExampleJourneyGivesTheReviewedResults) {
  const std::string expected = std::string(NAVBLEND_SOURCE_DIR) + "/examples/expected/";
  const outcome got =
      run_in_folder({}, true, {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "10.0"}, "");
  const outcome want = run_in_folder({}, true, {"dialogue.txt"}, "");
  expect_same(got, want);
  EXPECT_EQ(got.dif, read_file(expected + "navblend.dif"));
  EXPECT_EQ(got.coo, read_file(expected + "navblend.coo"));
}

// The check reads the options' dialogue as it reads a dialogue; only the
// name its findings give the dialogue differs.
TEST(OptionsAsDialogue, CheckFindsWhatItFindsInTheDialogue) {
  struct row {
    const char* name;
    std::string dialogue;
    std::vector<std::string> args;
    // The check's exit status: 0 for a good journey, 1 when only a warning is found (tau 0, no
    // smoothing), 2 for an error such as a missing log or swapped names.
    int status;
  };
  const row rows[] = {
      {"a good journey",
       "egi.txt\noxts.txt\n0 0 T 2\n",
       {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "2"},
       0},
      {"no smoothing: a warning on the time constant's line",
       "egi.txt\noxts.txt\n0 0 T 0\n",
       {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "0"},
       1},
      {"altitude 8",
       "egi.txt\noxts.txt\n0 0 F 3\n",
       {"--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "3", "--altitude", "8"},
       0},
      {"a missing log",
       "egi.txt\nnone.txt\n0 0 T 0\n",
       {"--egi", "egi.txt", "--oxts", "none.txt", "--tau", "0"},
       2},
      {"the names swapped",
       "oxts.txt\negi.txt\n0 0 T 0\n",
       {"--egi", "oxts.txt", "--oxts", "egi.txt", "--tau", "0"},
       2},
  };
  const std::vector<std::pair<std::string, std::string>> files = {{"oxts.txt", journey::oxts},
                                                                  {"egi.txt", journey::egi}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The dialogue run reads standard input, so its findings name their source "<stdin>:".
    outcome want = run_in_folder(files, false, {"--check"}, r.dialogue);
    // Only the first 7 characters are replaced, so "<stdin>:" becomes "<options>:" and keeps its
    // colon, matching how the options run names its findings.
    for (std::size_t at; (at = want.streams.out.find("<stdin>:")) != std::string::npos;)
      want.streams.out.replace(at, 7, "<options>");
    std::vector<std::string> args = r.args;
    args.insert(args.begin(), "--check");
    const outcome got = run_in_folder(files, false, args, "");
    EXPECT_EQ(got.streams.status, r.status);
    expect_same(got, want);
    // A check must leave neither result file behind, whatever its status.
    EXPECT_FALSE(got.dif || got.coo) << "the check wrote a result file";
  }
}

// ---- Refusals --------------------------------------------------------------

const std::string name73 = std::string(73, 'n');
// Follows each refusal of the command line itself. The refusals of -C for a folder that cannot be
// entered end without it.
const std::string try_help = "\nTry 'navblend --help'.\n";
// The two log options with their names, without --tau, so tests can add what they vary.
const std::vector<std::string> logs = {"--egi", "egi.txt", "--oxts", "oxts.txt"};

// Puts the log options before the given ones, so a repeated --egi in more comes second and is the
// one refused.
std::vector<std::string> logs_and(std::vector<std::string> more) {
  more.insert(more.begin(), logs.begin(), logs.end());
  return more;
}

struct refusal {
  std::vector<std::string> args;
  std::string err;
};

// The expected texts give the 72-character name limit and the refusal of an empty name, line ends,
// Ctrl-Z, a trailing blank, and slash placement. They also cover a missing member of the --egi,
// --oxts, --tau group, an altitude other than 4 or 8, a repeated option, and a dialogue file or
// "-" given beside the options. The -C options are taken in order, so "." is entered and then
// "missing" fails.
const refusal refusals[] = {
    {{"--egi", name73, "--oxts", "oxts.txt", "--tau", "1"},
     "navblend: --egi takes a name of at most 72 characters (the dialogue's name field): " +
         name73 + try_help},
    {{"--egi", "egi.txt", "--oxts", name73, "--tau", "1"},
     "navblend: --oxts takes a name of at most 72 characters (the dialogue's name field): " +
         name73 + try_help},
    {{"--egi", "", "--oxts", "oxts.txt", "--tau", "1"},
     "navblend: --egi takes a file name, not an empty one: (nothing given)" + try_help},
    {{"--egi", "egi.txt", "--oxts", "ox\nts.txt", "--tau", "1"},
     "navblend: --oxts takes a name without line ends or Ctrl-Z: ox\nts.txt" + try_help},
    {{"--egi", "egi.txt\r", "--oxts", "oxts.txt", "--tau", "1"},
     "navblend: --egi takes a name without line ends or Ctrl-Z: egi.txt\r" + try_help},
    {{"--egi", "egi\x1a.txt", "--oxts", "oxts.txt", "--tau", "1"},
     "navblend: --egi takes a name without line ends or Ctrl-Z: egi\x1a.txt" + try_help},
    {{"--egi", "egi.txt ", "--oxts", "oxts.txt", "--tau", "1"},
     "navblend: --egi takes no name that ends in a blank (the open drops those): egi.txt " +
         try_help},
    {{"--egi", "egi.txt", "--oxts", "logs//oxts.txt", "--tau", "1"},
     "navblend: --oxts takes no name with a slash or backslash after a blank, before a slash, "
     "or as its 72nd character: logs//oxts.txt" +
         try_help},
    {{"--egi", "my logs /egi.txt", "--oxts", "oxts.txt", "--tau", "1"},
     "navblend: --egi takes no name with a slash or backslash after a blank, before a slash, "
     "or as its 72nd character: my logs /egi.txt" +
         try_help},
    {logs, "navblend: --egi, --oxts and --tau go together; missing: --tau" + try_help},
    {{"--tau", "1", "--altitude", "8"},
     "navblend: --egi, --oxts and --tau go together; missing: --egi" + try_help},
    {logs_and({"--tau", "1", "--altitude", "5"}),
     "navblend: --altitude takes 4 (the EGI record's 4th value) or 8 (its 8th): 5" + try_help},
    {logs_and({"--tau", "1", "--altitude", "T"}),
     "navblend: --altitude takes 4 (the EGI record's 4th value) or 8 (its 8th): T" + try_help},
    {logs_and({"--tau", "1", "--egi", "egi.txt"}), "navblend: given twice: --egi" + try_help},
    {logs_and({"--tau", "1", "d.txt"}),
     "navblend: the dialogue comes from a file or from --egi, --oxts and --tau, not both: "
     "d.txt" +
         try_help},
    {logs_and({"-", "--tau", "1"}),
     "navblend: the dialogue comes from a file or from --egi, --oxts and --tau, not both: -" +
         try_help},
    {{"--check", "d.txt", "--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "1"},
     "navblend: the dialogue comes from a file or from --egi, --oxts and --tau, not both: "
     "d.txt" +
         try_help},
    {{"-C", "", "d.txt"}, "navblend: -C takes a folder: (nothing given)" + try_help},
    {{"d.txt", "-C"}, "navblend: -C takes a folder: (nothing given)" + try_help},
    {{"--directory=", "d.txt"}, "navblend: --directory takes a folder: (nothing given)" + try_help},
    {{"-C", "missing", "d.txt"},
     "navblend: cannot enter the folder missing: No such file or directory\n"},
    {{"-C", "d.txt"}, "navblend: cannot enter the folder d.txt: Not a directory\n"},
    {{"-C", ".", "-C", "missing", "--check", "d.txt"},
     "navblend: cannot enter the folder missing: No such file or directory\n"},
};

// Every time constant the parameter record would not read as one real.
const char* const bad_taus[] = {"",   "x",  "1x",  "1.2.3", "2*3",   "1 2",
                                "1,", "1/", "'1'", "(1",    "1e400", "infinity"};

// Each refusal: status 2, its text, and no file created or changed.
void expect_refused(const std::vector<std::string>& args, const std::string& err) {
  // The folder starts with exactly four entries: the two logs, d.txt and an old navblend.dif.
  scratch_dir dir;
  write_file(dir.file("oxts.txt"), journey::oxts);
  write_file(dir.file("egi.txt"), journey::egi);
  write_file(dir.file("d.txt"), journey::dialogue);
  write_file(dir.file("navblend.dif"), "old dif\n");
  // Standard input holds a good dialogue, so a run that went ahead despite the refusal would have
  // what it needs to merge.
  const run_result r = run_program(NAVBLEND_BIN, args, dir.path(), journey::dialogue);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("navblend.dif")), "old dif\n");
  EXPECT_FALSE(file_exists(dir.file("navblend.coo")));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  // Four entries after the run means no new file appeared, including any file made beside the old
  // result file.
  EXPECT_EQ(entries, 4u) << "a file appeared";
}

// Each argument is shown in brackets, so blanks, line ends and empty arguments stay visible in the
// trace.
TEST(OptionsRefused, BeforeAnyFileIsTouched) {
  for (const refusal& c : refusals) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    expect_refused(c.args, c.err);
  }
  for (const char* tau : bad_taus) {
    SCOPED_TRACE(std::string("--tau [") + tau + "]");
    // An empty tau is echoed as "(nothing given)"; every other value is echoed as typed.
    expect_refused(logs_and({"--tau", tau}),
                   "navblend: --tau takes one number as the dialogue writes it (10, 2.5, 1e1): " +
                       std::string(*tau ? tau : "(nothing given)") + try_help);
  }
}

// ---- A working folder ------------------------------------------------------

// Rows of support/whole_run.h. The program starts in "start" below the
// folder of the logs; -C takes it there.
std::vector<whole_run> folder_rows() {
  // The console output of a normal run of the journey, expected from every row that completes.
  const std::string normal = journey::console();
  // Each run starts in the "start" folder below the logs, and -C takes it back up. The old_dif row
  // is longer than the new results, so any leftover tail would show in the result. In the row with
  // two -C options, "a/b" is taken from "..", so the logs are "../../". With the EGI log absent,
  // the run stops with status 8, and the verdict line names the folder -C entered, not "start".
  std::vector<whole_run> rows = {
      {.name = "-C DIR with a dialogue file taken from DIR",
       .more_files = {{"d.txt", journey::dialogue}},
       .run_in = "start",
       .dialogue = "",
       .args = {"-C", "..", "d.txt"},
       .out = normal,
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .results_in = "."},
      {.name = "-CDIR with the dialogue on standard input",
       .run_in = "start",
       .args = {"-C.."},
       .out = normal,
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .results_in = "."},
      {.name = "-C DIR with the options, over old results there",
       .run_in = "start",
       .old_dif = "old results, longer than the new ones " + std::string(400, '.') + "\n",
       .old_coo = "old\n",
       .dialogue = "",
       .args = {"-C", "..", "--egi", "egi.txt", "--oxts", "oxts.txt", "--tau", "0"},
       .out = normal,
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .results_in = "."},
      {.name = "-C twice, each from the one before, as make and git take it",
       .dirs = {"a", "a/b"},
       .run_in = "start",
       .args = {"--directory", "..", "-C", "a/b", "--egi", "../../egi.txt", "--oxts",
                "../../oxts.txt", "--tau", "0"},
       .out = normal,
       .dif = holding(journey::dif),
       .coo = holding(journey::coo),
       .results_in = "a/b"},
      {.name = "-C DIR: a log missing there is reported as in DIR",
       .egi = std::nullopt,
       .run_in = "start",
       .args = {"-C", ".."},
       .out = journey::banner + journey::echo,
       .err = "The value of the STATUS specifier in an OPEN statement does not match the file "
              "status (unit=11).\n@where\nnavblend: unit 11, egi.txt: no such file; looked for in "
              "@scratch\n",
       .status = 8,
       .results_in = "."},
  };
  return rows;
}

TEST(WorkingFolder, NamesAreTakenAndResultsLandThere) {
  // check_run runs each row and checks it against the row's expectations.
  for (const whole_run& row : folder_rows()) check_run(row);
}

}  // namespace
}  // namespace nb::test
