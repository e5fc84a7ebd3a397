// textio/console.cc: the standard output and standard error streams, with their
// CR LF line ends, and the file-name prompt.
//
// Both streams are text streams: every line end that leaves the program on
// them is CR LF, whether it reaches a terminal, a file or a pipe. Callers
// write "\r\n" themselves; nothing here translates, so no bare LF escapes.
#include "textio/console.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {

namespace {

// A stream's block goes out whole or is dropped: a second attempt would only
// fail again.
int flush_stream(unit& u) {
  const int err = flush_block(u);
  u.used = 0;
  return err;
}

int append(unit& u, std::string_view s) { return put_block(u, s, flush_stream); }

int err_first = 0;  // first failure of the standard error line being written

void note_err(int err) {
  if (err_first == 0) err_first = err;
}

// A failure of standard output met while settling it early: told where the
// end of the run would have met it, so that standard error reads as before.
int out_deferred = 0;
const char* out_deferred_operation = nullptr;

// Standard output's bytes so far, its held-back line end too, go out before
// a line on standard error, so that a console kept in one file or pipe reads
// in the order the run wrote it. The line end would follow anyway: a line
// on standard error comes only as the run stops or after the merge, when
// the next console record or the end writes it, never a prompt. A terminal
// has every byte already and keeps its line end (see err_begin).
void settle_output() {
  unit& out = find_unit(unit_output);
  if (out.broken || out_deferred != 0 || out.state != unit_state::active ||
      out.device == device_kind::terminal)
    return;
  const char* operation = "fwrite";
  int err = 0;
  if (out.line_pending) {
    out.line_pending = false;
    err = out_put("\r\n");
  }
  if (err == 0) {
    operation = "fflush";
    err = out_flush();
  }
  if (err == 0) return;
  out_deferred = err;
  out_deferred_operation = operation;
}

}  // namespace

int out_put(std::string_view bytes) {
  unit& u = find_unit(unit_output);
  if (int err = append(u, bytes)) return err;
  // A terminal shows progress lines as they come.
  if (u.device == device_kind::terminal) return flush_stream(u);
  return 0;
}

int out_flush() { return flush_stream(find_unit(unit_output)); }

void err_begin() {
  err_first = 0;
  settle_output();
  unit& out = find_unit(unit_output);
  const unit& err = find_unit(unit_error);
  // On one screen a diagnostic must not continue the console line.
  if (out.line_pending && !out.broken && out.device == device_kind::terminal &&
      err.device == device_kind::terminal) {
    out.line_pending = false;
    if (out_put("\r\n") != 0) {
      out.broken = true;
      raise_status(error_level(static_cast<int>(error::system)));
    }
  }
}

void err_put(std::string_view bytes) { note_err(append(find_unit(unit_error), bytes)); }

void err_put_blanks(std::size_t n) {
  static constexpr char blanks[] =
      "                                                                ";
  constexpr std::size_t chunk = sizeof blanks - 1;
  for (; n > chunk; n -= chunk) err_put({blanks, chunk});
  err_put({blanks, n});
}

int err_end() {
  unit& u = find_unit(unit_error);
  note_err(append(u, "\r\n"));
  note_err(flush_stream(u));
  return err_first;
}

void write_console_record(unit& u, std::string_view record, std::source_location where) {
  // The first character controls the line and is not shown; every record of
  // this program begins with a blank there (or is empty).
  int err = 0;
  if (u.line_pending) err = out_put("\r\n");
  if (err == 0 && !record.empty()) err = out_put(record.substr(1));
  u.line_pending = true;
  if (err != 0) {
    u.broken = true;
    report_system(err, "fwrite", u, where);
  }
}

void write_error_record(unit& u, std::string_view record, std::source_location where) {
  err_begin();
  err_put(record);
  if (int err = err_end()) report_system(err, "fwrite", u, where);
}

void close_console_output(unit& u) {
  if (out_deferred != 0) {
    const int err = out_deferred;
    out_deferred = 0;
    report_end_failure(u, out_deferred_operation, err);
    return;
  }
  if (u.broken || u.state != unit_state::active) return;
  if (u.line_pending) {
    u.line_pending = false;
    if (int err = out_put("\r\n")) {
      report_end_failure(u, "fwrite", err);
      return;
    }
  }
  if (int err = out_flush()) report_end_failure(u, "fflush", err);
}

std::string_view prompt_for_name(int number, char* typed, std::source_location where) {
  unit& out = find_unit(unit_output);
  for (;;) {
    char prompt[48] = "Please enter file name\r\n UNIT ";
    std::size_t n = std::strlen(prompt);
    char* p = std::to_chars(prompt + n, prompt + sizeof prompt - 1, number).ptr;
    *p++ = ':';
    if (int err = out_put({prompt, static_cast<std::size_t>(p - prompt)})) {
      out.broken = true;
      report_system(err, "fwrite", out, where);
    }
    std::optional<std::string_view> line = read_record(find_unit(unit_input), where);
    if (!line) report_error(error::end_of_file, {}, find_unit(unit_input), where);
    std::size_t len = line->size() < max_name ? line->size() : max_name;
    std::memcpy(typed, line->data(), len);
    std::string_view name{typed, len};
    if (!prompt_takes(name)) continue;
    return name;
  }
}

}  // namespace nb
