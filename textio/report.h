// textio/report.h: the error catalogue, its reports, the stops and the one
// end of a run.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

namespace nb {

struct unit;

/// The catalogue's error numbers, as users see them in no report but as
/// each report's text is chosen by.
enum class error : int {
  none = 0,
  end_of_file = 21,          // a read found no more records
  system = 22,               // the platform refused an operation
  directory = 72,            // a unit names a directory
  bad_file_name = 102,       // the name field breaks the validity rule
  status_mismatch = 105,     // status old, and the file does not exist
  integer_range = 171,       // a repeat count beyond 32 bits
  bad_character = 173,       // a character that cannot be in a value
  real_range = 176,          // a real beyond the range of a double
  character_constant = 182,  // a quoted string where a number is read
  complex_constant = 184,    // a parenthesis where a number is read
  bad_repeat = 185,          // a repeat count below 1
  bad_logical = 1202,        // a logical value that is neither T nor F
};

/// Everything an error report may insert into its catalogue text.
struct error_detail {
  std::string_view text;            // 171: the count's text; 173: the character; 176: the token
  std::string_view record;          // 173: the record as read (for the excerpt)
  std::size_t column = 0;           // 173: column of the offending character, from 1; 0 = none
  int os_errno = 0;                 // 22: the platform's error number
  const char* operation = nullptr;  // 22: the failing call (platform::op)
};

/// The exit statuses of a run, named once. A run's status only rises
/// (raise_status): the worst that happened is what it ends with.
namespace exit_status {
inline constexpr int merged = 0;
inline constexpr int stopped = 1;      // a stop of the merge, a refusal to start
inline constexpr int usage = 2;        // a command line the program cannot follow
inline constexpr int bad_value = 4;    // a value that cannot be read
inline constexpr int bad_file = 8;     // a missing or unusable file
inline constexpr int failed_io = 12;   // a read or write that failed
inline constexpr int signalled = 128;  // plus the number of the interrupt's signal
}  // namespace exit_status

/// Room for any message line: a catalogue text with its inserts, or a
/// text with a file name and where it was looked for.
inline constexpr std::size_t message_capacity = 1600;

/// Reports catalogue error e for unit u, with the location line of `where`,
/// and ends the run with the error's level as exit status.
[[noreturn]] void report_error(error e, const error_detail& detail, const unit& u,
                               std::source_location where);

/// Error 22 for the platform's error number and the operation that failed.
[[noreturn]] void report_system(int os_errno, const char* operation, const unit& u,
                                std::source_location where);

/// Ends the run after an interrupt (platform::interrupt_received): a line on
/// standard error naming the signal, exit status 128 + its number. The units
/// close as at any end: the records written so far stay, each result file
/// cut after the last of them; one with no record keeps what it held.
[[noreturn]] void stop_interrupted();

/// Whether the run is ending by an interrupt (stop_interrupted).
bool run_interrupted();

/// The line after a failed or interrupted run that kept the previous result
/// files (kept) and made none where there was none (not_made): "navblend:
/// the previous navblend.coo and navblend.dif are kept".
void tell_previous_kept(std::span<const std::string_view> kept,
                        std::span<const std::string_view> not_made);

/// The line after a run that leaves result files of two runs: which hold an
/// earlier run's records (older) and which this run's (newer).
void tell_two_runs(std::span<const std::string_view> older,
                   std::span<const std::string_view> newer);

/// What the interrupt line says after the signal's name: the merge's words
/// about its result files until a run of another kind sets its own.
void set_interrupted_words(const char* words);

/// Ends the run. Without a message: nothing shown, exit status 0. With one:
/// the message as one line on standard error, exit status 1 (the run failed).
[[noreturn]] void stop_run(const char* message = nullptr);

/// The first half of a stop with a message: the message as one line on
/// standard error and status 1, without ending the run, for a stop that
/// says more after it (where it lies, what takes a run past it). The caller
/// ends the run with end_run.
void begin_stop(const char* message);

/// One line on standard error, shown as stop messages are (a terminal gets
/// a file's control bytes as escapes); a line that cannot be written leaves
/// the status raised. Nothing once the run is ending.
void write_error_line(std::string_view text);

/// stop_run with a message joined from parts, e.g. a text and a file name;
/// cut to fit message_capacity.
[[noreturn]] void stop_run(std::initializer_list<std::string_view> message);

/// Closes every unit in order (flush, cut, close) and ends the process with
/// the run status. Every way a run ends comes here, exactly once.
[[noreturn]] void end_run();

/// Current run status (0 until an error or a stop raises it).
int run_status();

/// Raises the run status to level when that is higher.
void raise_status(int level);

/// Set by end_run as it begins; read through run_ending.
extern bool run_end_begun;

/// True once end_run has begun: nothing may start a second end. Inline:
/// every record written asks.
inline bool run_ending() { return run_end_begun; }

/// Error 22 met while the run ends: the text line, then the verdict's line
/// for a named file when it explains the failure (a file marked read-only,
/// a folder that takes no new file); status 12. The end goes on with the
/// next unit.
void report_end_failure(const unit& u, const char* operation, int os_errno);

/// A programming fault, not an input fault: a short note on standard error,
/// then abort.
[[noreturn]] void internal_fault(const char* what);

/// Back to status 0, a run not ending and no report cause, as at process
/// start (for tests that drive the layer in-process).
void reset_run_status();

/// A report shows at most this many characters of an inserted text (a value
/// token of a 10 MB line, say), so that the line still ends with its unit.
constexpr std::size_t max_insert = 512;

/// Pure core of a report: composes the text line of catalogue error `number`
/// for unit number `unit_number` into out (case rule applied), no line end;
/// an insert is cut to its first max_insert characters. Returns its length;
/// nothing is written past out_size (a longer text is cut there and out_size
/// returned). Unknown numbers give 0.
std::size_t compose_error_text(int number, const error_detail& detail, int unit_number, char* out,
                               std::size_t out_size);

/// Pure core of the line that follows a report about what a unit read, in
/// the form FILE:LINE[:COLUMN]: a value error of record `line` of the file
/// `name` ("navblend: oxts.txt:5001:12: this record"), or the end of the
/// file (error 21). Returns its length, 0 for other errors (an open's are
/// told by compose_verdict_line).
std::size_t compose_where_line(int number, const error_detail& detail, std::string_view name,
                               long line, char* out, std::size_t size);

/// Pure core of the line that says which record of the file `name` a stop
/// is about: "navblend: oxts.txt:5001: this record". Returns its length.
std::size_t compose_record_line(std::string_view name, long line, char* out, std::size_t size);

/// Writes that line for unit u (the console input or a named file) on
/// standard error; for an error of a named file's open or transfer, the
/// line of its open's verdict instead ("navblend: unit 11, egi.txt: no such
/// file; looked for in ..."), when the verdict explains it. Nothing for
/// other units and errors.
void write_where(int number, const error_detail& detail, const unit& u);

/// A line every error report ends with from now on, after its own lines
/// ("" for none): a cause the run has found already, such as a dialogue
/// saved in a form the run does not read. Not copied: it must live until
/// the run ends or another is set.
void set_report_cause(std::string_view line);

/// Level value (0, 4, 8, 12, 16) of a catalogue error; -1 for an unknown number.
int error_level(int number);

/// The bare routine name in a compiler's function signature
/// ("void nb::load_oxts(nb::run&)" gives "load_oxts"); the whole signature
/// when no name stands before its parameter list.
std::string_view routine_name(std::string_view signature);

/// Pure core of the location line (no line end) for a statement on `line`
/// (0: not known) of `routine`. Returns its length; the text is cut at
/// out_size when out is too small.
std::size_t compose_location_line(std::string_view routine, unsigned line, char* out,
                                  std::size_t out_size);

}  // namespace nb
