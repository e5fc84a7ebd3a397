// textio/unit.cc: the unit table, named files from their open to their close,
// the end of a run.
#include "textio/unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <csignal>
#include <cstring>
#include <optional>

#include "textio/read.h"
#include "textio/run_frame.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace nb {

namespace {

unit table[frame::max_units];
end_hook run_end_hook = nullptr;

// Arithmetic is double throughout, never a wider intermediate.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double");

void set_float_environment() {
  if (fegetround() != FE_TONEAREST) fesetround(FE_TONEAREST);
  if (fegetexcept() != 0) fedisableexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__)
  // The SSE unit also has a denormal-operand mask and two flush-to-zero modes
  // that fenv does not reach; IEEE subnormals need both modes off.
  constexpr unsigned all_masks = 0x1F80, flush_to_zero = 0x8000, denormals_are_zero = 0x0040;
  unsigned csr = _mm_getcsr();
  if ((csr & all_masks) != all_masks || (csr & (flush_to_zero | denormals_are_zero)) != 0)
    _mm_setcsr((csr | all_masks) & ~(flush_to_zero | denormals_are_zero));
#endif
  if (fegetround() != FE_TONEAREST || fegetexcept() != 0)
    frame::internal_fault("the floating-point environment cannot be set");
}

device_kind device_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return device_kind::none;
  if (S_ISDIR(st.st_mode)) return device_kind::directory;
  if (S_ISREG(st.st_mode)) return device_kind::regular;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return device_kind::pipe;
  if (::isatty(fd)) return device_kind::terminal;
  return device_kind::other;
}

void bind_standard(int number, unit_kind kind, int fd) {
  unit& u = find_unit(number);
  u.kind = kind;
  u.state = unit_state::active;
  if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
    // A closed standard stream keeps its descriptor number taken, so that no
    // file opened later can receive console text; the unit itself stays
    // without a stream and each transfer on it fails as it should.
    ::open("/dev/null", O_RDWR);
    u.fd = -1;
    return;
  }
  u.fd = fd;
  u.device = device_of(fd);
}

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string_view trim_trailing(std::string_view s) {
  std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

// A name the platform can take: it fits and holds no NUL, which would cut it
// short.
bool name_usable(std::string_view trimmed) {
  return trimmed.size() <= max_name && trimmed.find('\0') == std::string_view::npos;
}

[[noreturn]] void report_system(int number_errno, const char* operation, const unit& u,
                                std::source_location where) {
  error_detail d;
  d.os_errno = number_errno;
  d.operation = operation;
  report_error(22, d, u, where);
}

// Writes the prompt and takes the next console line until it gives a usable
// name.
std::string_view prompt_for_name(int number, char* typed, std::source_location where) {
  unit& out = find_unit(6);
  for (;;) {
    char prompt[48] = "Please enter file name\r\n UNIT ";
    std::size_t n = std::strlen(prompt);
    char* p = std::to_chars(prompt + n, prompt + sizeof prompt - 1, number).ptr;
    *p++ = ':';
    if (int err = frame::out_put({prompt, static_cast<std::size_t>(p - prompt)})) {
      out.broken = true;
      report_system(err, "fwrite", out, where);
    }
    std::optional<std::string_view> line = read_record(find_unit(5), where);
    if (!line) report_error(21, {}, find_unit(5), where);
    std::size_t len = line->size() < max_name ? line->size() : max_name;
    std::memcpy(typed, line->data(), len);
    std::string_view name{typed, len};
    if (is_blank(name) || !name_field_valid(name) || !name_usable(trim_trailing(name))) continue;
    return name;
  }
}

void create_empty(unit& u, std::source_location where) {
  int fd = ::open(u.name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) report_system(errno, "open", u, where);
  if (::close(fd) != 0) report_system(errno, "close", u, where);
  u.created = true;
}

// Opens a connected named file at its first transfer. A read needs only
// reading (the logs are never written, and a log that forbids writing must
// still be read); a write tries read-write, then read-only, then write-only.
void activate(unit& u, bool for_write, std::source_location where) {
  bool marked_read_only = u.existed && (u.mode & 0222) == 0;
  int modes[3] = {O_RDONLY, -1, -1};
  if (for_write) {
    modes[0] = marked_read_only ? O_RDONLY : O_RDWR;
    modes[1] = O_RDONLY;
    modes[2] = O_WRONLY;
  }
  int fd = -1;
  int first_errno = 0;
  for (int mode : modes) {
    if (mode < 0) break;
    fd = ::open(u.name, mode | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) break;
    if (first_errno == 0) first_errno = errno;
  }
  if (fd < 0) report_system(first_errno, "open", u, where);
  u.device = device_of(fd);
  if (u.device == device_kind::directory) {
    ::close(fd);
    report_error(72, {}, u, where);
  }
  u.fd = fd;
  u.state = unit_state::active;
  u.used = 0;
  u.position = 0;
}

// Moves whole_end to the last record end among the first n bytes of the
// block, which start at file offset `start`. The records of this program
// hold no LF, so the LF of each CR LF marks where a record ends.
void note_whole_records(unit& u, std::int64_t start, std::size_t n) {
  for (std::size_t k = n; k > 0; --k)
    if (u.block[k - 1] == '\n') {
      u.whole_end = start + static_cast<std::int64_t>(k);
      return;
    }
}

// Writes the filled part of the block at the unit's position; 0 or an errno.
// A write that stops part way leaves the bytes that did move in the file.
int flush_block(unit& u) {
  const std::int64_t start = u.position;
  const char* p = u.block;
  std::size_t n = u.used;
  int err = 0;
  while (n > 0) {
    ssize_t put = u.device == device_kind::regular
                      ? ::pwrite(u.fd, p, n, static_cast<off_t>(u.position))
                      : ::write(u.fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      err = put < 0 ? errno : ENOSPC;  // nothing moved: the device takes no more
      break;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
    u.position += put;
  }
  note_whole_records(u, start, static_cast<std::size_t>(p - u.block));
  if (err == 0) u.used = 0;
  return err;
}

void put_bytes(unit& u, std::string_view s, std::source_location where) {
  while (s.size() > block_size - u.used) {  // rare: s does not fit
    std::size_t room = block_size - u.used;
    std::memcpy(u.block + u.used, s.data(), room);
    u.used = block_size;
    if (int err = flush_block(u)) {
      u.broken = true;
      report_system(err, "write", u, where);
    }
    s.remove_prefix(room);
  }
  std::memcpy(u.block + u.used, s.data(), s.size());
  u.used += s.size();
}

void write_file_record(unit& u, std::string_view record, std::source_location where) {
  if (u.state == unit_state::connected) activate(u, true, where);
  put_bytes(u, record, where);
  put_bytes(u, "\r\n", where);
  u.last_was_write = true;
  u.last_write_end = u.position + static_cast<std::int64_t>(u.used);
}

void write_console_record(unit& u, std::string_view record, std::source_location where) {
  // The first character controls the line and is not shown; every record of
  // this program begins with a blank there (or is empty).
  int err = 0;
  if (u.line_pending) err = frame::out_put("\r\n");
  if (err == 0 && !record.empty()) err = frame::out_put(record.substr(1));
  u.line_pending = true;
  if (err != 0) {
    u.broken = true;
    report_system(err, "fwrite", u, where);
  }
}

void write_error_record(unit& u, std::string_view record, std::source_location where) {
  frame::err_begin();
  frame::err_put(record);
  if (int err = frame::err_end()) report_system(err, "fwrite", u, where);
}

// Cuts a file that held more than this run wrote, so it ends with the last
// record's line end. A file without write permission bits is left as it is.
void cut_at_last_write(unit& u) {
  if (!u.last_was_write || u.device != device_kind::regular) return;
  struct stat st;
  if (::fstat(u.fd, &st) != 0) {
    frame::report_end_failure(u, "fstat", errno);
    return;
  }
  if ((st.st_mode & 0222) == 0 || st.st_size <= u.last_write_end) return;
  if (::ftruncate(u.fd, static_cast<off_t>(u.last_write_end)) != 0)
    frame::report_end_failure(u, "ftruncate", errno);
}

// After a failed block write: a record cut short would read as a record
// with other values, so the file ends with the last record that reached it
// whole. A file this run never wrote to keeps what it held.
void cut_to_whole_records(unit& u) {
  if (u.device != device_kind::regular || u.position == 0) return;
  if (::ftruncate(u.fd, static_cast<off_t>(u.whole_end)) != 0)
    frame::report_end_failure(u, "ftruncate", errno);
}

void close_named(unit& u) {
  if (u.state != unit_state::active) return;  // only connected: as the open left it
  if (!u.broken) {
    if (int err = flush_block(u)) {
      frame::report_end_failure(u, "write", err);
      u.broken = true;
    }
  }
  if (u.broken)
    cut_to_whole_records(u);
  else
    cut_at_last_write(u);
  if (::close(u.fd) != 0) frame::report_end_failure(u, "close", errno);
  u.fd = -1;
}

void close_console_output(unit& u) {
  if (u.broken || u.state != unit_state::active) return;
  if (u.line_pending) {
    u.line_pending = false;
    if (int err = frame::out_put("\r\n")) {
      frame::report_end_failure(u, "fwrite", err);
      return;
    }
  }
  if (int err = frame::out_flush()) frame::report_end_failure(u, "fflush", err);
}

}  // namespace

void start_run() {
  set_float_environment();
  // A reader that goes away turns into a failed write, reported like any other;
  // so does a file grown past the process's size limit, which would otherwise
  // end the process with no report and the result files cut anywhere.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // In descriptor order, so that a closed one is taken again by its own
  // placeholder.
  bind_standard(5, unit_kind::std_input, 0);
  bind_standard(6, unit_kind::std_output, 1);
  bind_standard(0, unit_kind::std_error, 2);
}

unit& find_unit(int number) {
  // A free slot has number -1: no unit may take it.
  if (number < 0) frame::internal_fault("a negative unit number");
  for (unit& u : table)
    if (u.number == number) return u;
  // Slots fill in order of first use, which the end of the run relies on.
  for (unit& u : table)
    if (u.number < 0) {
      u.number = number;
      return u;
    }
  frame::internal_fault("more units than the unit table holds");
}

void reset_units() {
  for (unit& u : table) u = unit{};
  frame::reset_run_status();
}

bool name_field_valid(std::string_view field) {
  for (std::size_t k = 0; k < field.size(); ++k) {
    if (field[k] != '/' && field[k] != '\\') continue;
    if (k + 1 == field.size()) return false;
    if (field[k + 1] == '/') return false;
    if (k > 0 && field[k - 1] == ' ') return false;
  }
  return true;
}

void open_unit(int number, std::string_view name_field, open_status status,
               std::source_location where) {
  unit& u = find_unit(number);
  if (u.state != unit_state::not_connected) frame::internal_fault("a unit opened twice");
  char typed[max_name];
  std::string_view name;
  if (is_blank(name_field)) {
    name = trim_trailing(prompt_for_name(number, typed, where));
  } else {
    name = trim_trailing(name_field);
    if (!name_field_valid(name_field) || !name_usable(name)) report_error(102, {}, u, where);
  }
  std::memcpy(u.name, name.data(), name.size());
  u.name[name.size()] = '\0';
  u.kind = unit_kind::named_file;
  u.status = status;
  struct stat st;
  if (::stat(u.name, &st) == 0) {
    u.existed = true;
    u.mode = st.st_mode & 07777;
  } else if (status == open_status::old) {
    report_error(105, {}, u, where);
  } else {
    create_empty(u, where);
  }
  u.state = unit_state::connected;
}

void activate_unit(unit& u, std::source_location where) { activate(u, true, where); }

std::size_t read_bytes(unit& u, char* dst, std::size_t n, std::source_location where) {
  if (u.kind == unit_kind::named_file && u.state == unit_state::connected)
    activate(u, false, where);
  if (u.state != unit_state::active) frame::internal_fault("a read from a unit never opened");
  for (;;) {
    ssize_t got = ::read(u.fd, dst, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) report_system(errno, "read", u, where);
  }
}

void write_record(unit& u, std::string_view record, std::source_location where) {
  if (frame::ending()) frame::internal_fault("a record written while the run ends");
  switch (u.kind) {
    case unit_kind::named_file:
      if (u.state == unit_state::not_connected)
        frame::internal_fault("a record written to a unit never opened");
      write_file_record(u, record, where);
      return;
    case unit_kind::std_output:
      write_console_record(u, record, where);
      return;
    case unit_kind::std_error:
      write_error_record(u, record, where);
      return;
    case unit_kind::std_input:
      break;
  }
  frame::internal_fault("a record written to standard input");
}

void end_run() {
  if (!frame::ending()) {
    frame::set_ending();
    unit* order[frame::max_units];
    std::size_t n = frame::units_in_close_order(order, frame::max_units);
    for (std::size_t k = 0; k < n; ++k) {
      unit& u = *order[k];
      if (u.kind == unit_kind::named_file) close_named(u);
      if (u.kind == unit_kind::std_output) close_console_output(u);
      // Standard error writes every line at once: nothing is left to flush.
    }
  }
  if (run_end_hook != nullptr) run_end_hook(run_status());
  ::_exit(run_status());
}

void set_end_hook(end_hook hook) { run_end_hook = hook; }

namespace frame {

std::size_t units_in_close_order(unit** out, std::size_t room) {
  std::size_t n = 0;
  auto add = [&](unit& u) {
    if (n < room) out[n++] = &u;
  };
  // Units 1 to 99 by number...
  for (int number = 1; number < 100; ++number)
    for (unit& u : table)
      if (u.number == number) add(u);
  // ...the others in order of first use...
  for (unit& u : table)
    if (u.number >= 100) add(u);
  // ...and standard error last of all.
  for (unit& u : table)
    if (u.number == 0) add(u);
  return n;
}

}  // namespace frame

}  // namespace nb
