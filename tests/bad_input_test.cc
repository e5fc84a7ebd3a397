// tests/bad_input_test.cc: bad dialogues and bad logs through the real
// binary: each gives its exact report and exit status, and leaves both logs
// and the two result files as a run must.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"
#include "support/journey.h"
#include "support/whole_run.h"
#include "textio/records.h"

namespace nb::test {
namespace {

using namespace journey;

// Rows of support/whole_run.h: the journey's logs and dialogue unless a row
// says otherwise; texts written with "\n" for CR LF, "@where" in a standard
// error for a location line. Every row also checks that the logs are as
// they were.

// ---- Console pieces --------------------------------------------------------

const std::string opened = banner + echo;
// Standard output up to the point where the OXTS log starts being read: the banner, the echoed
// dialogue and the OXTS reading line. Rows that fail inside the OXTS log, or just after opening
// it, expect exactly this text.
const std::string in_oxts = opened + oxts_reading;
// Standard output once the OXTS log has been read whole and its statistics printed, up to the EGI
// reading line. Rows that fail inside the EGI log expect this text.
const std::string in_egi = in_oxts + oxts_stats + egi_reading;

// The unit is passed as text, exactly as the report prints it. Standard input is " 5" with a
// leading blank, and the logs are "10" and "11". "@where" is the location line that the row
// checker matches.
std::string endfile(const char* unit) {
  return std::string("An endfile record was detected in a READ statement (unit=") + unit +
         ").\n@where\n";
}
// The count is passed as text, so a value too large for any integer kind, such as "99999999999",
// appears as typed. There is no blank between ")" and "is", because the report has none.
std::string count_out_of_range(const char* count, const char* unit) {
  return std::string("Integer(kind=1), integer(kind=2) or integer(kind=4) number (") + count +
         ")is out of range (unit=" + unit + ").\n@where\n";
}
// Builds three pieces: the message with the column, the record as read, and a caret line of
// column-1 blanks and then "?". For example, column 4 with "0 0x t 0" gives three blanks, so the
// "?" sits under the x. Columns count from 1, and c may be a NUL, which is then put into the text.
std::string invalid_character(char c, const char* unit, int column, const std::string& record) {
  return std::string("Invalid decimal character ") + c + " was detected (unit=" + unit +
         ").\n(the relative position causing an error in a record = " + std::to_string(column) +
         " )\n" + record + "\n" + std::string(column - 1, ' ') + "?\n@where\n";
}
// The token is given as the report shows it, not as the log holds it. Rows pass it in lower case
// ("1e309" for "1E309") and cut to its first 512 characters.
std::string real_out_of_range(const std::string& token, const char* unit) {
  return "Real number (" + token + ")is out of range (unit=" + unit + ").\n@where\n";
}
// Used for a quoted item read where a number or logical belongs.
std::string character_constant(const char* unit) {
  return std::string(
             "A LIST-DIRECTED input data item for a non-character list item is a character "
             "constant (unit=") +
         unit + ").\n@where\n";
}
// Used for an opening parenthesis read where a number belongs.
std::string complex_constant(const char* unit) {
  return std::string(
             "An invalid complex constant was detected in LIST-DIRECTED or NAMELIST input data "
             "(unit=") +
         unit + ").\n@where\n";
}
// Used for a star with no count before it, a count of 0, or a negative count.
std::string repeat_count(const char* unit) {
  return std::string(
             "The invalid REPEAT count was detected in LIST-DIRECTED or NAMELIST input data "
             "(unit=") +
         unit + ").\n@where\n";
}
// Used both when the named log is missing and when a name cut to 72 characters names no file. Each
// use is followed by the program's own line naming the unit, the file and "@dir".
std::string no_such_log(const char* unit) {
  return std::string(
             "The value of the STATUS specifier in an OPEN statement does not match the file "
             "status (unit=") +
         unit + ").\n@where\n";
}
// Used when a name from the dialogue holds a doubled slash or a blank before a slash. Standard
// output then shows the dialogue echoed, but no reading line.
std::string invalid_name(const char* unit) {
  return std::string("The value of the FILE specifier in an OPEN statement is invalid (unit=") +
         unit + ").\n@where\n";
}
// Used when a log name points to a folder. The program's line after it names the folder.
std::string directory(const char* unit) {
  return std::string("An I/O statement cannot be executed for a directory (unit=") + unit +
         ").\n@where\n";
}
// The errno text is fixed at 5. Only rows marked posix_only use it, because the file they open
// exists only on such systems.
std::string read_failed(const char* unit) {
  return std::string("Input/output error (read, errno=5, unit=") + unit + ").\n@where\n";
}

// ---- The dialogue on standard input -----------------------------------------

// Every input error of the dialogue comes before the opens: no result file.
TEST(BadInput, Dialogue) {
  // The two name lines, EGI first and then OXTS. The parameter record that rows add after them is
  // the third line of standard input, which is why their location lines say "<stdin>:3".
  const std::string params_line = "egi.txt\noxts.txt\n";
  // Rows that fail while reading the dialogue expect only the banner on standard output, since
  // nothing is echoed before the parameter record is read whole. The two name rows get past the
  // dialogue, so they expect "opened".
  const whole_run cases[] = {
      {.name = "no dialogue at all: the EGI name line is missing",
       .dialogue = "",
       .out = banner,
       .err =
           endfile(" 5") + "navblend: <stdin>: the file ends before the record this read needs\n",
       .status = 12},
      {.name = "input ends after the EGI name line",
       .dialogue = "egi.txt\n",
       .out = banner,
       .err =
           endfile(" 5") + "navblend: <stdin>: the file ends before the record this read needs\n",
       .status = 12},
      {.name = "input ends after the OXTS name line",
       .dialogue = params_line,
       .out = banner,
       .err =
           endfile(" 5") + "navblend: <stdin>: the file ends before the record this read needs\n",
       .status = 12},
      {.name = "input ends inside the parameter record",
       .dialogue = params_line + "0 0\n\n",
       .out = banner,
       .err =
           endfile(" 5") + "navblend: <stdin>: the file ends before the record this read needs\n",
       .status = 12},
      {.name = "Ctrl-Z ends the input before the parameter record",
       .dialogue = params_line + "\x1a" + "0 0 t 0\n",
       .out = banner,
       .err =
           endfile(" 5") + "navblend: <stdin>: the file ends before the record this read needs\n",
       .status = 12},
      {.name = "standard input is closed",
       .out = banner,
       .err = "Bad file descriptor (read, errno=9, unit= 5).\n@where\n",
       .status = 12,
       .posix_only = true,
       .posix = {.input_closed = true}},
      {.name = "171: a repeat count beyond 2147483647",
       .dialogue = params_line + "2147483648*0 t 0\n",
       .out = banner,
       .err = count_out_of_range("2147483648", " 5") + "navblend: <stdin>:3: this record\n",
       .status = 8},
      {.name = "173: a letter inside a number, with the record excerpt",
       .dialogue = params_line + "0 0x t 0\n",
       .out = banner,
       .err = invalid_character('x', " 5", 4, "0 0x t 0") + "navblend: <stdin>:3:4: this record\n",
       .status = 4},
      {.name = "176: a number beyond the largest double, its letters lowered",
       .dialogue = params_line + "1E309 0 t 0\n",
       .out = banner,
       .err = real_out_of_range("1e309", " 5") + "navblend: <stdin>:3: this record\n",
       .status = 8},
      {.name = "182: a quoted text where a number belongs",
       .dialogue = params_line + "'1.0' 0 t 0\n",
       .out = banner,
       .err = character_constant(" 5") + "navblend: <stdin>:3: this record\n",
       .status = 4},
      {.name = "184: a parenthesis where a number belongs",
       .dialogue = params_line + "(1.0,2.0) t 0\n",
       .out = banner,
       .err = complex_constant(" 5") + "navblend: <stdin>:3: this record\n",
       .status = 8},
      {.name = "185: a star without a count",
       .dialogue = params_line + "*1 0 t 0\n",
       .out = banner,
       .err = repeat_count(" 5") + "navblend: <stdin>:3: this record\n",
       .status = 8},
      {.name = "185: a repeat count of 0",
       .dialogue = params_line + "0*1 0 t 0\n",
       .out = banner,
       .err = repeat_count(" 5") + "navblend: <stdin>:3: this record\n",
       .status = 8},
      {.name = "1202: a number where the logical belongs",
       .dialogue = params_line + "0 0 1 0\n",
       .out = banner,
       .err = "Invalid LOGICAL input (unit= 5).\n@where\n"
              "navblend: <stdin>:3: this record\n",
       .status = 4},
      {.name = "102: an OXTS name with a doubled slash",
       .dialogue = "egi.txt\nlogs//oxts.txt\n0 0 t 0\n",
       .out = opened,
       .err = invalid_name("10"),
       .status = 8},
      {.name = "102: an EGI name with a blank before a slash",
       .dialogue = "logs /egi.txt\noxts.txt\n0 0 t 0\n",
       .out = opened,
       .err = invalid_name("11"),
       .status = 8},
  };
  // Runs the program once per row, with the journey's files plus whatever the row changes, and
  // compares standard output, standard error, exit status and both result files.
  check_rows(cases);
}

// ---- File names ---------------------------------------------------------------

const std::string name72 = "oxts-" + std::string(63, 'n') + ".txt";  // 72 characters

// A name line from the dialogue is cut to its first 72 characters, while a name typed at the
// "Please enter file name" prompt is used whole. A blank or invalid name brings up that prompt
// again. name72 is 5 + 63 + 4 = 72 characters long.
TEST(BadInput, Names) {
  // Where .oxts is nullopt, the default oxts.txt is not written. The log is put under the long
  // name through more_files, so only that name can open it. The "no endless asking" row shows that
  // end of input at the prompt ends the run rather than asking again.
  const whole_run cases[] = {
      {.name = "a name of exactly 72 characters",
       .oxts = std::nullopt,
       .more_files = {{name72, journey::oxts}},
       .dialogue = "egi.txt\n" + name72 + "\n0 0 t 0\n",
       .out = console(),
       .dif = holding(dif),
       .coo = holding(coo)},
      {.name = "a longer name line: its first 72 characters name the log",
       .oxts = std::nullopt,
       .more_files = {{name72, journey::oxts}},
       .dialogue = "egi.txt\n" + name72 + ".old\n0 0 t 0\n",
       .out = console(),
       .dif = holding(dif),
       .coo = holding(coo)},
      {.name = "a log whose name is longer than 72 characters cannot be named",
       .oxts = std::nullopt,
       .more_files = {{name72 + ".old", journey::oxts}},
       .dialogue = "egi.txt\n" + name72 + ".old\n0 0 t 0\n",
       .out = opened,
       .err = no_such_log("10") +
              "navblend: unit 10, "
              "oxts-nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.txt: "
              "no such file; looked for in @dir\n",
       .status = 8},
      {.name = "a blank EGI name: the prompt asks for it after the OXTS open",
       .dialogue = "\noxts.txt\n0 0 t 0\negi.txt\n",
       .out = banner +
              "draping time constant OXTS to EGI (sec):    0.0Please enter file name\n UNIT 11:\n" +
              oxts_reading + oxts_stats + egi_reading + egi_stats + draped,
       .dif = holding(dif),
       .coo = holding(coo)},
      {.name = "blank and invalid typed names ask again",
       .dirs = {"logs"},
       .dialogue = "egi.txt\n   \n0 0 t 0\n\nlogs//oxts.txt\noxts.txt\n",
       .out = banner +
              "draping time constant OXTS to EGI (sec):    0.0Please enter file name\n UNIT 10:"
              "Please enter file name\n UNIT 10:Please enter file name\n UNIT 10:\n" +
              oxts_reading + oxts_stats + egi_reading + egi_stats + draped,
       .dif = holding(dif),
       .coo = holding(coo)},
      {.name = "input ends at the prompt: no endless asking",
       .dialogue = "egi.txt\n\n0 0 t 0\n",
       .out = banner +
              "draping time constant OXTS to EGI (sec):    0.0Please enter file name\n UNIT 10:\n",
       .err =
           endfile(" 5") + "navblend: <stdin>: the file ends before the record this read needs\n",
       .status = 12},
      {.name = "a typed name is not cut at 72 characters",
       .oxts = std::nullopt,
       .more_files = {{name72 + ".old", journey::oxts}},
       .dialogue = "egi.txt\n\n0 0 t 0\n" + name72 + ".old\n",
       .out = banner +
              "draping time constant OXTS to EGI (sec):    0.0Please enter file name\n UNIT 10:\n" +
              oxts_reading + oxts_stats + egi_reading + egi_stats + draped,
       .dif = holding(dif),
       .coo = holding(coo)},
  };
  // Each passing row here expects the journey's full console and result files. That proves the
  // name that was finally used opened the same log.
  check_rows(cases);
}

// ---- The OXTS log -------------------------------------------------------------

// The line after a report about a value: the file, the line and (for a
// character the report shows in its record) the column.
std::string where_line(const std::string& file, int line, const std::string& err) {
  // The exact text that invalid_character puts before the column number.
  constexpr std::string_view lead = "(the relative position causing an error in a record = ";
  // Without a column, the location is file:line, for example "oxts.txt:2".
  std::string at = file + ":" + std::to_string(line);
  // Only reports that show the offending character in its record contain lead. All other reports
  // keep the two-part location.
  const std::size_t p = err.find(lead);
  // Takes the digits from after lead up to the next blank. "... record = 4 )" gives "4", so the
  // location becomes "oxts.txt:2:4".
  if (p != std::string::npos)
    at += ":" + err.substr(p + lead.size(), err.find(' ', p + lead.size()) - p - lead.size());
  // This is the program's own line, printed after the library report. It is why each err below is
  // the report followed by where_line.
  return "navblend: " + at + ": this record\n";
}

// The record that breaks, after one good one; the result files are made at
// the opens and stay empty.
whole_run bad_oxts(std::string name, const std::string& second, std::string err, int status) {
  return {.name = std::move(name),
          .oxts = "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n" + second + "\n",
          .out = in_oxts,
          .err = err + where_line("oxts.txt", 2, err),
          .status = status,
          .dif = holding(""),
          .coo = holding("")};
}

// Bad OXTS logs: open failures first, then one broken second record per kind of report, then a
// record of the longest length that is accepted.
TEST(BadInput, OxtsLog) {
  // The explicit length 35 keeps the whole line. Without it, the char-pointer constructor would
  // stop at the NUL. The NUL follows the nine characters "10.50 1.2", so it is column 10.
  const std::string nul_record = std::string("10.50 1.2\0 2.2 102.0 0.5 -0.5 180.0", 35);
  // The literal is split so that the hex escape \x7f ends there and does not swallow the hex
  // digits "E" and "F" that follow. Its first byte is the one reported, at column 1.
  const std::string binary =
      "\x7f"
      "ELF\x02\x01\x01\xff\xfe junk";
  // As long as a record may be: longer ones are refused as endless lines.
  const std::string huge_token(longest_record, '1');
  // The same first record that bad_oxts writes. The longest-record row pads it with blanks to the
  // full record length.
  const std::string first_oxts = "10.00 1.0 2.0 100.0 0.5 -0.5 170.0";
  // With a missing log, no result file is made. With a folder or an unreadable file, both result
  // files exist and stay empty. The last row's line is longest_record characters ending in "x", so
  // its warning names that last column, 1048576.
  const std::vector<whole_run> cases = {
      {.name = "105: the OXTS log does not exist, no result file is made",
       .oxts = std::nullopt,
       .out = opened,
       .err = no_such_log("10") + "navblend: unit 10, oxts.txt: no such file; looked for in @dir\n",
       .status = 8},
      {.name = "72: the OXTS log is a directory",
       .dirs = {"logs"},
       .dialogue = "egi.txt\nlogs\n0 0 t 0\n",
       .out = in_oxts,
       .err =
           directory("10") + "navblend: unit 10, logs: a folder, not a file; looked for in @dir\n",
       .status = 8,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "22: the OXTS log cannot be read",
       .dialogue = "egi.txt\n/proc/self/mem\n0 0 t 0\n",
       .out = in_oxts,
       .err = read_failed("10"),
       .status = 12,
       .dif = holding(""),
       .coo = holding(""),
       .posix_only = true},
      bad_oxts("171: a repeat count beyond 2147483647", "99999999999*1",
               count_out_of_range("99999999999", "10"), 8),
      bad_oxts("173: a column title line", "time lat lon alt ve vn hdg",
               invalid_character('t', "10", 1, "time lat lon alt ve vn hdg"), 4),
      bad_oxts("173: a NUL byte inside a value", nul_record,
               invalid_character('\0', "10", 10, nul_record), 4),
      bad_oxts("173: binary junk", binary, invalid_character('\x7f', "10", 1, binary), 4),
      bad_oxts("176: an exponent beyond the range", "10.50 1.2 2.2 1.0Q400 0.5 -0.5 180.0",
               real_out_of_range("1.0q400", "10"), 8),
      bad_oxts("176: a 1 MiB token, shown by its first 512 characters", huge_token,
               real_out_of_range(std::string(512, '1'), "10"), 8),
      bad_oxts("182: a quote", "10.50 \"1.2\" 2.2 102.0 0.5 -0.5 180.0", character_constant("10"),
               4),
      bad_oxts("184: a parenthesis", "10.50 (1.2) 2.2 102.0 0.5 -0.5 180.0", complex_constant("10"),
               8),
      bad_oxts("185: a star without a count", "10.50 * 2.2 102.0 0.5 -0.5 180.0",
               repeat_count("10"), 8),
      {.name = "a line of the longest record: read whole, its values after the seventh skipped",
       .oxts = first_oxts + std::string(longest_record - first_oxts.size() - 1, ' ') + "x\n" +
               "10.50 1.2 2.2 102.0 0.5 -0.5 180.0\n11.00 1.4 2.4 104.0 0.5 -0.5 -170.0\n",
       .out = console(),
       .err =
           "navblend: oxts.txt:1:1048576: warning: 1 record holds more than the 7 values the "
           "merge reads: the rest of its line is skipped, and the results are as without it; "
           "remove the extra values\n"
           "navblend: the results are likely wrong; navblend --check with the same dialogue tells "
           "why, with the lines\n",
       .dif = holding(dif),
       .coo = holding(coo)},
  };
  // Every bad_oxts row also checks that the two result files hold nothing.
  check_rows(cases);
}

// ---- The EGI log --------------------------------------------------------------

// The EGI record after 10.00 h breaks: the difference record of 10.00 is
// in the file, the coordinate file stays empty.
whole_run bad_egi(std::string name, const std::string& third, std::string err, int status) {
  return {.name = std::move(name),
          .egi = first_lines(journey::egi, 2) + third + "\n",
          .out = in_egi,
          .err = err + where_line("egi.txt", 3, err),
          .status = status,
          .dif = holding(first_lines(dif, 1)),
          .coo = holding("")};
}

// Bad EGI logs: open failures, logs with no first record, and a broken third record for each kind
// of report.
TEST(BadInput, EgiLog) {
  // The literal is split after "\0" so that the following "00" is not read as more octal digits of
  // the same escape. The NUL follows 39 characters, so it is column 40, and the length of 44 keeps
  // the "00.0" after it.
  const std::string nul_record = std::string(
      "10.50 1.1 2.1 101.0 0.45 -0.55 -178.0 1\0"
      "00.0",
      44);
  const std::vector<whole_run> cases = {
      {.name = "105: the EGI log does not exist, no result file is made",
       .egi = std::nullopt,
       .out = opened,
       .err = no_such_log("11") + "navblend: unit 11, egi.txt: no such file; looked for in @dir\n",
       .status = 8},
      {.name = "72: the EGI log is a directory",
       .dirs = {"logs"},
       .dialogue = "logs\noxts.txt\n0 0 t 0\n",
       .out = in_egi,
       .err =
           directory("11") + "navblend: unit 11, logs: a folder, not a file; looked for in @dir\n",
       .status = 8,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "22: the EGI log cannot be read",
       .dialogue = "/proc/self/mem\noxts.txt\n0 0 t 0\n",
       .out = in_egi,
       .err = read_failed("11"),
       .status = 12,
       .dif = holding(""),
       .coo = holding(""),
       .posix_only = true},
      {.name = "21: an empty EGI log has no first record",
       .egi = "",
       .out = in_egi,
       .err =
           endfile("11") + "navblend: egi.txt: the file ends before the record this read needs\n",
       .status = 12,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "21: blank lines are no record either",
       .egi = "\n  \n\t\n",
       .out = in_egi,
       .err =
           endfile("11") + "navblend: egi.txt: the file ends before the record this read needs\n",
       .status = 12,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "171: in the first record",
       .egi = "4294967296*0\n",
       .out = in_egi,
       .err = count_out_of_range("4294967296", "11") + "navblend: egi.txt:1: this record\n",
       .status = 8,
       .dif = holding(""),
       .coo = holding("")},
      bad_egi("173: a letter O for a zero", "10.50 1.1 2.1 1O1.0 0.45 -0.55 -178.0 100.0",
              invalid_character('O', "11", 16, "10.50 1.1 2.1 1O1.0 0.45 -0.55 -178.0 100.0"), 4),
      bad_egi("173: a NUL byte", nul_record, invalid_character('\0', "11", 40, nul_record), 4),
      bad_egi("176: below the smallest double", "10.50 1.1 2.1 101.0 1E-400 -0.55 -178.0 100.0",
              real_out_of_range("1e-400", "11"), 8),
      bad_egi("182: a quote", "10.50 1.1 2.1 101.0 0.45 -0.55 '-178.0' 100.0",
              character_constant("11"), 4),
      bad_egi("184: a parenthesis", "10.50 1.1 2.1 (101.0) 0.45 -0.55 -178.0 100.0",
              complex_constant("11"), 8),
      bad_egi("185: a negative repeat count", "10.50 -2*1.1 101.0 0.45 -0.55 -178.0 100.0",
              repeat_count("11"), 8),
      bad_egi("171: a repeat count beyond 2147483647",
              "10.50 2147483648*1.1 101.0 0.45 -0.55 -178.0 100.0",
              count_out_of_range("2147483648", "11"), 8),
  };
  // The bad_egi rows expect the first difference record in the difference file, so each also
  // checks that writing happens record by record.
  check_rows(cases);
}

// ---- Logs of odd shapes ------------------------------------------------------

TEST(BadInput, LogShapes) {
  // Each line ends in a bare CR. The rows' names state that such a log counts only its first line,
  // so the expected console is one_oxts.
  const std::string cr_only_oxts =
      "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\r"
      "10.50 1.2 2.2 102.0 0.5 -0.5 180.0\r"
      "11.00 1.4 2.4 104.0 0.5 -0.5 -170.0\r";
  // A copy of the journey EGI log with every LF turned into CR, read only up to its first line.
  std::string cr_only_egi = journey::egi;
  for (char& ch : cr_only_egi)
    if (ch == '\n') ch = '\r';
  // Records at 10.00 h alone: one OXTS record, its time twice, gaps 0.
  const std::string one_oxts = in_oxts +
                               "read      1 oxts data, time interval:  10.0000  10.0000\n"
                               "average time spacing: 0.000 sec, max gap: 0.000 sec at   0.0000\n" +
                               egi_reading +
                               "number of egi data read in oxts time interval:       1\n"
                               "average time spacing: ****** sec, max gap: 0.000 sec at   0.0000\n";
  // No EGI record falls inside the span. The average spacing is then printed as "-NaN", from zero
  // spacings over zero records.
  const std::string no_egi = in_egi +
                             "number of egi data read in oxts time interval:       0\n"
                             "average time spacing: -NaN   sec, max gap: 0.000 sec at   0.0000\n";
  // The first five rows stop with "*** too few egi pts" and status 1. The result files hold only
  // what was written before the stop. The last row shows that CR LF line ends, and a cut last
  // record with a warning, still give the journey's full results.
  const std::vector<whole_run> cases = {
      {.name = "an empty OXTS log: 0 over 0 records, then too few EGI records",
       .oxts = "",
       .out = in_oxts +
              "read      0 oxts data, time interval:   0.0000   0.0000\n"
              "average time spacing:-NaN   sec, max gap: 0.000 sec at   0.0000\n" +
              egi_reading +
              "number of egi data read in oxts time interval:       0\n"
              "average time spacing: -NaN   sec, max gap: 0.000 sec at   0.0000\n",
       .err = "*** too few egi pts\n"
              "navblend: egi.txt: the OXTS log holds no record, so no span to read in\n",
       .status = 1,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "a one-line OXTS log: one EGI record at its time",
       .oxts = first_lines(journey::oxts, 1),
       .out = one_oxts,
       .err = "*** too few egi pts\n"
              "navblend: egi.txt: 1 record lies inside the OXTS span of 10 to 10 h; its first "
              "record is at 9.9 h and the last one read at 10.5 h\n",
       .status = 1,
       .dif = holding(first_lines(dif, 1)),
       .coo = holding("")},
      {.name = "an OXTS log of CR line ends: its first line is its only record",
       .oxts = cr_only_oxts,
       .out = one_oxts,
       .err = "*** too few egi pts\n"
              "navblend: egi.txt: 1 record lies inside the OXTS span of 10 to 10 h; its first "
              "record is at 9.9 h and the last one read at 10.5 h\n",
       .status = 1,
       .dif = holding(first_lines(dif, 1)),
       .coo = holding("")},
      {.name = "a one-line EGI log: nothing inside the span",
       .egi = first_lines(journey::egi, 1),
       .out = no_egi,
       .err = "*** too few egi pts\n"
              "navblend: egi.txt: 0 records lie inside the OXTS span of 10 to 11 h; its only "
              "record is at 9.9 h\n",
       .status = 1,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "an EGI log of CR line ends: its first line is its only record",
       .egi = cr_only_egi,
       .out = no_egi,
       .err = "*** too few egi pts\n"
              "navblend: egi.txt: 0 records lie inside the OXTS span of 10 to 11 h; its only "
              "record is at 9.9 h\n",
       .status = 1,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "CR LF line ends everywhere, and a log whose last record is cut short",
       .oxts = dos(journey::oxts) + "11.50 1.6 2.6",
       .egi = dos(journey::egi),
       .dialogue = "egi.txt\r\noxts.txt\r\n0 0 t 0\r\n",
       .out = console(),
       .err =
           "navblend: oxts.txt:4:1: warning: the last record holds only 3 of 7 values and the "
           "log ends there: the merge drops it; complete it or remove it\n"
           "navblend: the results are likely wrong; navblend --check with the same dialogue tells "
           "why, with the lines\n",
       .dif = holding(dif),
       .coo = holding(coo)},
  };
  // The CR-only rows share their expected output with the one-line rows, so a CR-only log must
  // behave exactly like its first line alone.
  check_rows(cases);
}

}  // namespace
}  // namespace nb::test
