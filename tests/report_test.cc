// tests/report_test.cc: the error catalogue, the report lines, the stops and
// the console streams.
#include "textio/report.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <string>

#include "support/child.h"
#include "support/fixtures.h"
#include "textio/unit.h"

namespace nb {
namespace {

using test::run_child;
using test::scratch_dir;
using test::with_errno;
using test::with_text;

// Composes into a 512-byte stack buffer and builds the string from the returned count, so no
// terminator is assumed; the catalogue texts are all far shorter than the buffer.
std::string text_of(int number, const error_detail& d, int unit) {
  char buf[512];
  return {buf, compose_error_text(number, d, unit, buf, sizeof buf)};
}

// One catalogue entry: the error number, its detail, the unit, the exact text expected, and the
// level, which the report test also expects as the run's exit status.
struct text_case {
  const char* name;
  int number;
  error_detail detail;
  int unit;
  const char* want;
  int level;
};

// Shared by the catalogue test and the report test; the levels seen are 4, 8 and 12. Units below
// 10 appear with a leading blank, so unit 5 reads "unit= 5".
const text_case text_cases[] = {
    {"21, console", 21, {}, 5, "An endfile record was detected in a READ statement (unit= 5).", 12},
    {"21, EGI log",
     21,
     {},
     11,
     "An endfile record was detected in a READ statement (unit=11).",
     12},
    {"22, full disk", 22, with_errno(28, "write"), 20,
     "No space left on device (write, errno=28, unit=20).", 12},
    {"22, the platform text falls under the case rule", 22, with_errno(121, "read"), 10,
     "Remote i/o error (read, errno=121, unit=10).", 12},
    {"22, console line", 22, with_errno(28, "fwrite"), 6,
     "An I/O error was detected (system call=fwrite, unit= 6).", 12},
    {"22, console flush", 22, with_errno(5, "fflush"), 6,
     "An I/O error was detected (system call=fflush, unit= 6).", 12},
    {"72", 72, {}, 10, "An I/O statement cannot be executed for a directory (unit=10).", 8},
    {"102",
     102,
     {},
     10,
     "The value of the FILE specifier in an OPEN statement is invalid "
     "(unit=10).",
     8},
    {"105",
     105,
     {},
     10,
     "The value of the STATUS specifier in an OPEN statement does not match "
     "the file status "
     "(unit=10).",
     8},
    {"171", 171, with_text("+2147483648"), 5,
     "Integer(kind=1), integer(kind=2) or integer(kind=4) number "
     "(+2147483648)is out of range "
     "(unit= 5).",
     8},
    {"173, lower case character", 173, with_text("x"), 10,
     "Invalid decimal character x was detected (unit=10).", 4},
    {"173, the character keeps its capital", 173, with_text("X"), 10,
     "Invalid decimal character X was detected (unit=10).", 4},
    {"176, the token's letters go to lower case", 176, with_text("1.0E400"), 10,
     "Real number (1.0e400)is out of range (unit=10).", 8},
    {"182",
     182,
     {},
     5,
     "A LIST-DIRECTED input data item for a non-character list item is a "
     "character constant "
     "(unit= 5).",
     4},
    {"184",
     184,
     {},
     10,
     "An invalid complex constant was detected in LIST-DIRECTED or NAMELIST "
     "input data "
     "(unit=10).",
     8},
    {"185",
     185,
     {},
     11,
     "The invalid REPEAT count was detected in LIST-DIRECTED or NAMELIST input "
     "data (unit=11).",
     8},
    {"1202", 1202, {}, 5, "Invalid LOGICAL input (unit= 5).", 4},
};

// SCOPED_TRACE puts the case name on any failure, so one bad entry does not hide the rest of the
// table.
TEST(ErrorText, EveryCatalogueEntry) {
  for (const text_case& c : text_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_of(c.number, c.detail, c.unit), c.want);
    EXPECT_EQ(error_level(c.number), c.level);
  }
}

// The unit is right-aligned in at least two columns and never cut: 5 gives " 5", 10 gives "10",
// 100 gives "100", and INT_MAX keeps all ten digits.
TEST(ErrorText, UnitInsertIsTwoColumnsAtLeast) {
  const struct {
    int unit;
    const char* insert;
  } cases[] = {{0, " 0"},
               {5, " 5"},
               {9, " 9"},
               {10, "10"},
               {21, "21"},
               {100, "100"},
               {2147483647, "2147483647"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(text_of(1202, {}, c.unit),
              std::string("Invalid LOGICAL input (unit=") + c.insert + ").");
  }
}

// The neighbours of real numbers (20, 23, 101, 174, 1201) and a negative one must give a count of
// 0, leave the buffer exactly as it was, and report level -1.
TEST(ErrorText, NumbersOutsideTheCatalogue) {
  for (int number : {0, 20, 23, 101, 174, 1201, -22}) {
    SCOPED_TRACE(number);
    char buf[64] = "unchanged";
    EXPECT_EQ(compose_error_text(number, {}, 10, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(error_level(number), -1);
  }
}

// With a capacity of 20 the text is cut after 20 characters, no terminator is added, and the
// twelve '#' bytes after it stay untouched; a capacity of 0 writes nothing at all.
TEST(ErrorText, NothingWrittenPastTheBuffer) {
  char buf[32];
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(compose_error_text(21, {}, 5, buf, 20), 20u);
  EXPECT_EQ(std::string(buf, 20), "An endfile record wa");
  EXPECT_EQ(std::string(buf + 20, 12), std::string(12, '#'));
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(compose_error_text(21, {}, 5, buf, 0), 0u);
  EXPECT_EQ(buf[0], '#');
}

TEST(Location, RoutineNameFromSignature) {
  const struct {
    const char* signature;
    const char* name;
  } cases[] = {
      {"void nb::load_oxts(nb::run&)", "load_oxts"},
      {"int main()", "main"},
      {"nb::run& nb::make_run()", "make_run"},
      {"std::size_t nb::read_bytes(nb::unit&, char*, std::size_t, "
       "std::source_location)",
       "read_bytes"},
      {"void nb::drape(nb::run&)::<lambda(int)>", "drape"},
      {"void nb::{anonymous}::step(T) [with T = int]", "step"},
      // clang and MSVC name the anonymous namespace otherwise; clang's once
      // came out whole.
      {"void nb::(anonymous namespace)::read_records(run &)", "read_records"},
      {"void __cdecl nb::`anonymous-namespace'::read_records(struct nb::run &)", "read_records"},
      {"main", "main"},  // no parameter list: the whole text
      {"", ""},
  };
  // Each case is run through the fixture's routine_name and checked as shown; the cases cover a
  // return type, namespace qualifiers, a lambda suffix, template notes, three spellings of the
  // anonymous namespace, text with no parameter list, and an empty signature.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    EXPECT_EQ(routine_name(c.signature), c.name);
  }
}

TEST(Location, LinePadsTheRoutineName) {
  const struct {
    const char* routine;
    unsigned line;
    const char* want;
  } cases[] = {
      {"main", 12, " Error occurs at or near line 12 of main    "},
      {"load_egi", 7, " Error occurs at or near line 7 of load_egi"},  // 8: no padding
      {"load_oxts", 130, " Error occurs at or near line 130 of load_oxts                      "},
      {"a_routine_name_of_thirty_two_chs", 1,
       " Error occurs at or near line 1 of a_routine_name_of_thirty_two_chs"},
      {"main", 0, " Error occurs at main    "},  // statement not known
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routine);
    char buf[128];
    EXPECT_EQ(std::string(buf, compose_location_line(c.routine, c.line, buf, sizeof buf)), c.want);
  }
}

// The report as the merge run makes it: from a routine of its own.
[[noreturn]] void fail_on_unit(int number, const error_detail& d, int unit) {
  // report_error does not return; source_location::current() is taken here, so the location line
  // names fail_on_unit and this line. fail_line below subtracts 2 from its own line, so no line
  // may come between this call and that constant.
  report_error(static_cast<error>(number), d, find_unit(unit), std::source_location::current());
}
constexpr unsigned fail_line = __LINE__ - 2;

// 12 characters plus 19 blanks make 31, the padding for names longer than 8; the report ends each
// line with CR LF.
std::string fail_location() {
  // "fail_on_unit" has 12 characters: padded to 31.
  return " Error occurs at or near line " + std::to_string(fail_line) + " of fail_on_unit" +
         std::string(19, ' ') + "\r\n";
}

// Each case runs in a child process, so the report's exit ends only the child; standard error must
// hold the text line, the location line and, for the console's end of file, one more line.
TEST(Report, TextLineLocationLineAndExitStatus) {
  scratch_dir dir;
  for (const text_case& c : text_cases) {
    if (c.number == 173) continue;  // with its excerpt below
    SCOPED_TRACE(c.name);
    auto r = run_child(dir.path(), [&] { fail_on_unit(c.number, c.detail, c.unit); });
    // Of these units only the console input has a name: its end is told
    // where it lies.
    const std::string where = c.unit == 5 && c.number == 21
                                  ? "navblend: <stdin>: the file ends before the record this "
                                    "read needs\r\n"
                                  : "";
    EXPECT_EQ(r.err, std::string(c.want) + "\r\n" + fail_location() + where);
    EXPECT_EQ(r.status, c.level);
  }
}

// The line after a report about what a unit read, in the check's form.
TEST(Report, WhereLineNamesFileLineAndColumn) {
  // A default detail with only the column set, so the line gets ":12" after the line number.
  error_detail column;
  column.column = 12;
  const struct {
    const char* name;
    int number;
    error_detail detail;
    long line;
    const char* want;
  } cases[] = {
      {"173: file, line and column", 173, column, 5001, "navblend: oxts.txt:5001:12: this record"},
      {"1202: no column", 1202, {}, 3, "navblend: oxts.txt:3: this record"},
      {"176: before any record: nothing", 176, {}, 0, ""},
      {"21: the end of the file",
       21,
       {},
       7,
       "navblend: oxts.txt: the file ends before the record this read needs"},
      {"22: nothing more to say", 22, {}, 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[256];
    const std::size_t n =
        compose_where_line(c.number, c.detail, "oxts.txt", c.line, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), c.want);
  }
}

// After the text comes a line giving the position, the record itself, and a caret line with '?'
// under column 5. Four blanks put it there, so columns count from 1.
TEST(Report, MalformedCharacterShowsTheRecordExcerpt) {
  scratch_dir dir;
  error_detail d = with_text("x");
  d.record = "  12x4 5 6";
  d.column = 5;
  auto r = run_child(dir.path(), [&] { fail_on_unit(173, d, 10); });
  EXPECT_EQ(r.err,
            "Invalid decimal character x was detected (unit=10).\r\n"
            "(the relative position causing an error in a record = 5 )\r\n"
            "  12x4 5 6\r\n"
            "    ?\r\n" +
                fail_location());
  EXPECT_EQ(r.status, 4);
}

// The console record " reading" is still pending when the run fails; its first character is
// dropped and the line is ended at exit.
TEST(Report, PendingConsoleLineIsEndedAtTheEnd) {
  scratch_dir dir;
  auto r = run_child(dir.path(), [] {
    write_record(find_unit(6), " reading");
    fail_on_unit(176, with_text("1E400"), 10);
  });
  EXPECT_EQ(r.out, "reading\r\n");
  EXPECT_EQ(r.status, 8);
}

// The first character of each console record is line control and is not shown; an empty record
// still yields an empty line, and every line gets CR LF by the end.
TEST(Stop, NormalEndEndsTheLastConsoleLine) {
  scratch_dir dir;
  auto r = run_child(dir.path(), [] {
    unit& out = find_unit(6);
    write_record(out, " banner");
    write_record(out, "");  // an empty record is an empty line
    write_record(out, " last");
    stop_run();
  });
  EXPECT_EQ(r.out, "banner\r\n\r\nlast\r\n");  // line-control blanks not shown
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The stop message goes to standard error as given, leading blank kept, and the status is 1; the
// pending console line is ended only at exit.
TEST(Stop, MessageGoesToStandardErrorAndTheRunFails) {
  scratch_dir dir;
  auto r = run_child(dir.path(), [] {
    write_record(find_unit(6), " OXTS records read");
    stop_run(" *** time inversion");
  });
  EXPECT_EQ(r.err, " *** time inversion\r\n");  // the leading blank stays
  EXPECT_EQ(r.out,
            "OXTS records read\r\n");  // its line end comes only at the end
  EXPECT_EQ(r.status, 1);
}

// With both streams on one terminal, the pending console line is ended before the message, so the
// two never share a line.
TEST(Stop, OnOneTerminalTheMessageStartsOnItsOwnLine) {
  scratch_dir dir;
  test::child_options opt;
  opt.terminal = true;
  auto r = run_child(
      dir.path(),
      [] {
        write_record(find_unit(6), " OXTS records read");
        stop_run(" *** time inversion");
      },
      opt);
  // The console line shows at once; its line end comes before the message.
  EXPECT_EQ(r.out, "OXTS records read\r\n *** time inversion\r\n");
  EXPECT_EQ(r.status, 1);
}

// A record written to unit 0 appears on standard error with its leading blank, and it is ended at
// once while the unit 6 line is still pending.
TEST(Stop, RecordOnStandardErrorIsAWholeLine) {
  scratch_dir dir;
  auto r = run_child(dir.path(), [] {
    write_record(find_unit(6), " pending");
    write_record(find_unit(0), " note");
    stop_run();
  });
  EXPECT_EQ(r.err, " note\r\n");
  EXPECT_EQ(r.out, "pending\r\n");
  EXPECT_EQ(r.status, 0);
}

// Writes to /dev/full fail with no space left; the short banner stays buffered until the final
// flush in stop_run, whose failure is reported without a location line and with status 12.
TEST(Console, FailedFinalFlushIsReportedWithoutLocation) {
  scratch_dir dir;
  test::child_options opt;
  opt.stdout_path = "/dev/full";
  auto r = run_child(
      dir.path(),
      [] {
        write_record(find_unit(6), " banner");
        stop_run();
      },
      opt);
  EXPECT_EQ(r.err, "An I/O error was detected (system call=fflush, unit= 6).\r\n");
  EXPECT_EQ(r.status, 12);
}

// One hundred records of 100 characters make about 10,000 bytes, so the stream must write before
// stop_run. That failure comes from fwrite and does carry a location line.
TEST(Console, FailedLineWriteEndsTheRun) {
  scratch_dir dir;
  test::child_options opt;
  opt.stdout_path = "/dev/full";
  std::string line(100, 'x');
  auto r = run_child(
      dir.path(),
      [&] {
        // More than a block: the stream must write while the run goes on.
        for (int k = 0; k < 100; ++k) write_record(find_unit(6), line);
        stop_run();
      },
      opt);
  EXPECT_TRUE(
      r.err.starts_with("An I/O error was detected (system call=fwrite, unit= 6).\r\n"
                        " Error occurs at or near line "))
      << r.err;
  EXPECT_EQ(r.status, 12);
}

// With standard output closed, the file opened for unit 20 may take its descriptor. The test
// requires that the file holds only its own record and that the console flush still fails.
TEST(Console, ClosedStandardOutputNeverReachesAFile) {
  scratch_dir dir;
  test::child_options opt;
  opt.close_stdout = true;
  auto r = run_child(
      dir.path(),
      [] {
        open_unit(20, "navblend.coo", open_status::unknown);
        write_record(find_unit(20), " record");
        write_record(find_unit(6), " console line");
        stop_run();
      },
      opt);
  EXPECT_EQ(test::read_file(dir.file("navblend.coo")), " record\r\n");
  EXPECT_EQ(r.err, "An I/O error was detected (system call=fflush, unit= 6).\r\n");
  EXPECT_EQ(r.status, 12);
}

TEST(StartRun, FloatingPointEnvironmentIsRestored) {
  scratch_dir dir;
  test::child_options opt;
  // Upward rounding and trapping on divide-by-zero and invalid are set before the run starts;
  // feenableexcept is a glibc extension.
  opt.before_start = [] {
    std::fesetround(FE_UPWARD);
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
  };
  auto r = run_child(
      dir.path(),
      [] {
        // volatile keeps these divisions at run time, so they use the environment the run restored
        // rather than being folded at compile time.
        volatile double zero = 0;
        double inf = 1 / zero;  // would trap if the exception were unmasked
        double nan = zero / zero;
        volatile double third = 1.0 / 3;  // upward rounding would end in ...556
        // The run must have gone back to round-to-nearest with no exceptions trapping; only then
        // is 1/3 equal to 0.33333333333333331.
        bool nearest = std::fegetround() == FE_TONEAREST && fegetexcept() == 0;
        bool results = inf > 1e308 && nan != nan && third == 0.33333333333333331;
        write_record(find_unit(6), nearest && results ? " ok" : " wrong");
        stop_run();
      },
      opt);
  EXPECT_EQ(r.out, "ok\r\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace nb
