// textio/report.cc: the error catalogue, the text and location lines of a
// report, the stops and the end of the run.
#include "textio/report.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "textio/console.h"
#include "textio/open_verdict.h"
#include "textio/platform.h"
#include "textio/terminal_text.h"
#include "textio/unit.h"

namespace nb {

namespace {

// A catalogue text is written as shown, with these marks:
//   `WORD`  a protected word: keeps its capitals under the case rule
//   %u      the unit number (" 5" below 10, "10" from there)
//   %t      the detail's text, under the case rule
//   %k      the detail's text as it is (the character of error 173)
//   %s      the platform's description of os_errno
//   %n      os_errno in decimal
//   %o      the operation name, protected
struct catalogue_entry {
  error number;
  int level;
  bool excerpt;  // the report also shows the record and the column
  const char* text;
};

constexpr int level_w = exit_status::bad_value;
constexpr int level_e = exit_status::bad_file;
constexpr int level_s = exit_status::failed_io;

// One text a line, whole, so that a message a user quotes is found by grep.
// clang-format off
constexpr catalogue_entry catalogue[] = {
    {error::end_of_file, level_s, false, "An endfile record was detected in a `READ` statement (unit=%u)."},
    {error::system, level_s, false, "%s (%o, errno=%n, unit=%u)."},
    {error::directory, level_e, false, "An `I/O` statement cannot be executed for a directory (unit=%u)."},
    {error::bad_file_name, level_e, false, "The value of the `FILE` specifier in an `OPEN` statement is invalid (unit=%u)."},
    {error::status_mismatch, level_e, false, "The value of the `STATUS` specifier in an `OPEN` statement does not match the file status (unit=%u)."},
    {error::integer_range, level_e, false, "Integer(kind=1), integer(kind=2) or integer(kind=4) number (%t)is out of range (unit=%u)."},
    {error::bad_character, level_w, true, "Invalid decimal character %k was detected (unit=%u)."},
    {error::real_range, level_e, false, "Real number (%t)is out of range (unit=%u)."},
    {error::character_constant, level_w, false, "A `LIST-DIRECTED` input data item for a non-character list item is a character constant (unit=%u)."},
    {error::complex_constant, level_e, false, "An invalid complex constant was detected in `LIST-DIRECTED` or `NAMELIST` input data (unit=%u)."},
    {error::bad_repeat, level_e, false, "The invalid `REPEAT` count was detected in `LIST-DIRECTED` or `NAMELIST` input data (unit=%u)."},
    {error::bad_logical, level_w, false, "Invalid `LOGICAL` input (unit=%u)."},
};
// clang-format on

// Error 22 on a standard stream has its own wording.
constexpr const char* stream_failure_text =
    "An `I/O` error was detected (system call=%o, unit=%u).";

const catalogue_entry* find_entry(int number) {
  for (const catalogue_entry& e : catalogue)
    if (static_cast<int>(e.number) == number) return &e;
  return nullptr;
}

bool is_stream_operation(const char* op) {
  return op != nullptr && (std::strcmp(op, "fwrite") == 0 || std::strcmp(op, "fflush") == 0);
}

// Bounded writer: never past size; keep = false lowers A to Z as it copies.
struct text_out {
  char* out;
  std::size_t size;
  std::size_t n = 0;

  void put(std::string_view s, bool keep) {
    for (char c : s) {
      if (n == size) return;
      out[n++] = (!keep && c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  void put_int(long long v, bool pad_to_two) {
    char buf[24];
    char* p = buf;
    if (pad_to_two && v >= 0 && v <= 9) *p++ = ' ';
    p = std::to_chars(p, buf + sizeof buf, v).ptr;
    put({buf, static_cast<std::size_t>(p - buf)}, true);
  }
};

// Joins parts into out, as they are, cut to leave room for the NUL that
// ends them; returns the length.
std::size_t join(std::initializer_list<std::string_view> parts, char* out, std::size_t size) {
  text_out w{out, size - 1};
  for (std::string_view part : parts) w.put(part, true);
  out[w.n] = '\0';
  return w.n;
}

// A log's bytes on a terminal could act instead of showing (an escape
// sequence retitles the window or clears the report away): there they show
// as escapes. Files and pipes get them as they are.
bool error_on_terminal() { return find_unit(unit_error).device == device_kind::terminal; }

void put_shown(std::string_view text) {
  if (error_on_terminal())
    put_escaped(text, err_put);
  else
    err_put(text);
}

void write_line(std::string_view text) {
  err_begin();
  put_shown(text);
  // Standard error is where a failure would be told: all that is left is the
  // status.
  if (err_end() != 0) raise_status(level_s);
}

void write_excerpt(const error_detail& d) {
  static constexpr std::string_view head = "(the relative position causing an error in a record = ";
  err_begin();
  err_put(head);
  char num[24];
  char* p = std::to_chars(num, num + sizeof num, d.column).ptr;
  err_put({num, static_cast<std::size_t>(p - num)});
  err_put(" )");
  int err = err_end();
  err_begin();
  put_shown(d.record);
  err |= err_end();
  err_begin();
  // The mark stands under the offending character as the record is shown.
  const std::string_view before = d.record.substr(0, std::min(d.column - 1, d.record.size()));
  err_put_blanks(error_on_terminal() ? escaped_width(before) : d.column - 1);
  err_put("?");
  err |= err_end();
  if (err != 0) raise_status(level_s);
}

int status = 0;

}  // namespace

bool run_end_begun = false;

int error_level(int number) {
  const catalogue_entry* e = find_entry(number);
  return e == nullptr ? -1 : e->level;
}

std::size_t compose_error_text(int number, const error_detail& detail, int unit_number, char* out,
                               std::size_t out_size) {
  const catalogue_entry* e = find_entry(number);
  if (e == nullptr) return 0;
  const char* t = e->text;
  if (number == static_cast<int>(error::system) && is_stream_operation(detail.operation))
    t = stream_failure_text;
  text_out w{out, out_size};
  bool keep = false;
  char desc[256];
  const char* op = detail.operation == nullptr ? "" : detail.operation;
  for (; *t != '\0'; ++t) {
    if (*t == '`') {
      keep = !keep;
      continue;
    }
    if (*t != '%') {
      w.put({t, 1}, keep);
      continue;
    }
    switch (*++t) {
      case 'u':
        w.put_int(unit_number, true);
        break;
      case 't':
        w.put(detail.text.substr(0, max_insert), false);
        break;
      case 'k':
        w.put(detail.text.substr(0, max_insert), true);
        break;
      case 's':
        w.put(platform::describe(detail.os_errno, desc, sizeof desc), false);
        break;
      case 'n':
        w.put_int(detail.os_errno, false);
        break;
      case 'o':
        w.put(op, true);
        break;
    }
  }
  if (w.n > 0 && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return w.n;
}

std::string_view routine_name(std::string_view signature) {
  auto ident = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // The parameter list opens right after a name; clang's "(anonymous
  // namespace)" opens after "::" and is passed over.
  std::size_t paren = signature.find('(');
  while (paren != std::string_view::npos && (paren == 0 || !ident(signature[paren - 1])))
    paren = signature.find('(', paren + 1);
  if (paren == std::string_view::npos) return signature;
  std::size_t b = paren;
  while (b > 0 && ident(signature[b - 1])) --b;
  if (b == paren) return signature;
  return signature.substr(b, paren - b);
}

std::size_t compose_location_line(std::string_view routine, unsigned line, char* out,
                                  std::size_t out_size) {
  text_out w{out, out_size};
  w.put(" Error occurs at", true);
  if (line > 0) {
    w.put(" or near line ", true);
    w.put_int(line, false);
    w.put(" of", true);
  }
  w.put(" ", true);
  w.put(routine, true);
  // Names up to 8 characters fill 8 columns, longer ones 31.
  std::size_t width = routine.size() > 8 ? 31 : 8;
  for (std::size_t k = routine.size(); k < width; ++k) w.put(" ", true);
  return w.n;
}

namespace {

// Errors about a value of the record a unit read last.
bool is_record_error(int number) {
  for (error e :
       {error::integer_range, error::bad_character, error::real_range, error::character_constant,
        error::complex_constant, error::bad_repeat, error::bad_logical})
    if (number == static_cast<int>(e)) return true;
  return false;
}

bool is(int number, error e) { return number == static_cast<int>(e); }

}  // namespace

std::size_t compose_record_line(std::string_view name, long line, char* out, std::size_t size) {
  char num[24];
  const std::string_view line_text(
      num, static_cast<std::size_t>(std::to_chars(num, num + sizeof num, line).ptr - num));
  return join({"navblend: ", name, ":", line_text, ": this record"}, out, size);
}

std::size_t compose_where_line(int number, const error_detail& detail, std::string_view name,
                               long line, char* out, std::size_t size) {
  char num[24];
  char col[24];
  const std::string_view line_text(
      num, static_cast<std::size_t>(std::to_chars(num, num + sizeof num, line).ptr - num));
  const std::string_view col_text(
      col, static_cast<std::size_t>(
               std::to_chars(col, col + sizeof col, static_cast<long>(detail.column)).ptr - col));
  if (is_record_error(number) && line > 0) {
    if (detail.column > 0)
      return join({"navblend: ", name, ":", line_text, ":", col_text, ": this record"}, out, size);
    return compose_record_line(name, line, out, size);
  }
  if (is(number, error::end_of_file))
    return join({"navblend: ", name, ": the file ends before the record this read needs"}, out,
                size);
  return 0;
}

namespace {

// The line a report ends with when the run knows its cause already; set by
// set_report_cause.
std::string_view report_cause;

// Whether the verdict on a unit's file is the cause of error `number`.
bool verdict_explains(int number, open_verdict v) {
  switch (v) {
    case open_verdict::missing:
      return is(number, error::status_mismatch);
    case open_verdict::directory:
      return is(number, error::directory);
    case open_verdict::unreadable:
    case open_verdict::read_only:
    case open_verdict::no_new_file:
      return is(number, error::system);
    case open_verdict::fine:
      break;
  }
  return false;
}

// What met the open of a unit's file. A log is looked up, never opened
// again (a FIFO's open could wait for ever): the refusal of its open is
// the report's own.
open_judgement verdict_of(int number, const error_detail& detail, const unit& u) {
  if (u.output) return judge_result(u.name);
  open_judgement j = look_up_log(u.name);
  if (j.verdict == open_verdict::fine && is(number, error::system) &&
      detail.operation == platform::op.open) {
    j.verdict = open_verdict::unreadable;
    j.os_errno = detail.os_errno;
  }
  return j;
}

// After a report about a named file's open or transfer: what its open
// meets, in the words of the check, naming the unit. False when the
// verdict does not explain the error (a full disk, a failing read).
bool write_verdict_line(int number, const error_detail& detail, const unit& u) {
  if (u.kind != unit_kind::named_file || u.name[0] == '\0') return false;
  const open_judgement j = verdict_of(number, detail, u);
  if (!verdict_explains(number, j.verdict)) return false;
  // A name relative to the working directory was looked for there.
  char folder[1024] = "";
  if (u.name[0] == '/' || u.name[0] == '\\' || u.name[1] == ':')
    std::strcpy(folder, "its own folder");
  else if (platform::current_directory(folder, sizeof folder) != 0)
    std::strcpy(folder, "the working directory");
  char text[message_capacity];
  write_line({text, compose_verdict_line(j, u.number, u.name, folder, text, sizeof text)});
  return true;
}

}  // namespace

void set_report_cause(std::string_view line) { report_cause = line; }

void write_where(int number, const error_detail& detail, const unit& u) {
  if (write_verdict_line(number, detail, u)) return;
  const bool console = u.kind == unit_kind::std_input;
  if (!console && (u.kind != unit_kind::named_file || u.name[0] == '\0')) return;
  const std::string_view name =
      u.name[0] != '\0' ? std::string_view(u.name) : std::string_view(stdin_name);
  char text[message_capacity];
  const std::size_t n = compose_where_line(number, detail, name, u.in.records, text, sizeof text);
  if (n > 0) write_line({text, n});
}

int run_status() { return status; }

void report_error(error err, const error_detail& detail, const unit& u,
                  std::source_location where) {
  const int number = static_cast<int>(err);
  const catalogue_entry* e = find_entry(number);
  if (e == nullptr) internal_fault("report of an error number outside the catalogue");
  raise_status(e->level);
  if (e->level >= level_w && !run_ending()) {
    // Room for every catalogue text with an insert of max_insert characters.
    char text[message_capacity];
    write_line({text, compose_error_text(number, detail, u.number, text, sizeof text)});
    if (e->excerpt && detail.column > 0) write_excerpt(detail);
    char loc[128];
    std::string_view routine = routine_name(where.function_name());
    write_line({loc, compose_location_line(routine, where.line(), loc, sizeof loc)});
    write_where(number, detail, u);
    if (!report_cause.empty()) write_line(report_cause);
  }
  end_run();
}

void report_system(int os_errno, const char* operation, const unit& u, std::source_location where) {
  // A call cut short by an interrupt is the interrupt's end, not a failure.
  if (platform::interrupt_received() != 0) stop_interrupted();
  error_detail d;
  d.os_errno = os_errno;
  d.operation = operation;
  report_error(error::system, d, u, where);
}

namespace {
const char* interrupted_words = "; the result files hold only the records written before it";
bool interrupted = false;

// "a", "a and b", "a, b and c" into w.
void put_names(text_out& w, std::span<const std::string_view> names) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) w.put(k + 1 == names.size() ? " and " : ", ", true);
    w.put(names[k], true);
  }
}
}  // namespace

bool run_interrupted() { return interrupted; }

void tell_previous_kept(std::span<const std::string_view> kept,
                        std::span<const std::string_view> not_made) {
  char line[1024];
  text_out w{line, sizeof line};
  w.put("navblend: ", true);
  if (!kept.empty()) {
    w.put("the previous ", true);
    put_names(w, kept);
    w.put(kept.size() == 1 ? " is kept" : " are kept", true);
  }
  if (!not_made.empty()) {
    w.put(kept.empty() ? "no " : "; no ", true);
    put_names(w, not_made);
    w.put(" is left, as there was none", true);
  }
  write_line({line, w.n});
}

void tell_two_runs(std::span<const std::string_view> older,
                   std::span<const std::string_view> newer) {
  char line[1024];
  text_out w{line, sizeof line};
  w.put("navblend: ", true);
  put_names(w, older);
  w.put(older.size() == 1 ? " is from an earlier run; " : " are from an earlier run; ", true);
  put_names(w, newer);
  w.put(newer.size() == 1 ? " is this run's" : " are this run's", true);
  write_line({line, w.n});
}

void set_interrupted_words(const char* words) { interrupted_words = words; }

void stop_interrupted() {
  const int signal = platform::interrupt_received();
  // The shells' convention for a process that a signal ended.
  raise_status(exit_status::signalled + signal);
  if (!run_ending()) {
    interrupted = true;
    const char* name = platform::signal_name(signal);
    // Where the previous result files are kept, the end says so instead.
    const char* words = failure_keeps_previous() ? "" : interrupted_words;
    char line[128];
    write_line({line, join({"navblend: interrupted by ", name, words}, line, sizeof line)});
  }
  end_run();
}

void stop_run(std::initializer_list<std::string_view> message) {
  char text[message_capacity];
  join(message, text, sizeof text);
  stop_run(text);
}

void stop_run(const char* message) {
  if (message != nullptr) begin_stop(message);
  end_run();
}

void begin_stop(const char* message) {
  if (run_ending()) return;
  // The run failed even though the stop is orderly: its status says so.
  raise_status(exit_status::stopped);
  write_line(message);
}

void write_error_line(std::string_view text) {
  if (!run_ending()) write_line(text);
}

void end_run() {
  if (!run_end_begun) {
    run_end_begun = true;
    close_units();
  }
  platform::exit_process(status);
}

void raise_status(int level) {
  if (level > status) status = level;
}

void report_end_failure(const unit& u, const char* operation, int os_errno) {
  raise_status(level_s);
  error_detail d;
  d.operation = operation;
  d.os_errno = os_errno;
  char text[message_capacity];
  write_line(
      {text, compose_error_text(static_cast<int>(error::system), d, u.number, text, sizeof text)});
  write_verdict_line(static_cast<int>(error::system), d, u);
}

void reset_run_status() {
  status = 0;
  run_end_begun = false;
  report_cause = {};
  interrupted = false;
}

void internal_fault(const char* what) {
  static constexpr char head[] = "navblend: internal fault: ";
  // Best effort only: the process aborts whatever these writes do.
  const platform::handle err = platform::standard_stream(2);
  (void)platform::write_all(err, head, sizeof head - 1);
  (void)platform::write_all(err, what, std::strlen(what));
  (void)platform::write_all(err, "\r\n", 2);
  std::abort();
}

}  // namespace nb
