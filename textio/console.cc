// textio/console.cc: the standard output and standard error streams, with their
// CR LF line ends.
//
// Both streams are text streams: every line end that leaves the program on
// them is CR LF, whether it reaches a terminal, a file or a pipe. Callers
// write "\r\n" themselves; nothing here translates, so no bare LF escapes.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textio/run_frame.h"
#include "textio/unit.h"

namespace nb::frame {

namespace {

// Writes all of [p, p + n) to fd; 0 or the errno of the failure.
int write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;  // a write that moves nothing would loop for ever
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return 0;
}

int flush_stream(unit& u) {
  if (u.used == 0) return 0;
  int err = write_all(u.fd, u.block, u.used);
  u.used = 0;  // what failed is dropped: a second attempt would only fail again
  return err;
}

int append(unit& u, std::string_view s) {
  while (s.size() > block_size - u.used) {
    std::size_t room = block_size - u.used;
    std::memcpy(u.block + u.used, s.data(), room);
    u.used = block_size;
    if (int err = flush_stream(u)) return err;
    s.remove_prefix(room);
  }
  std::memcpy(u.block + u.used, s.data(), s.size());
  u.used += s.size();
  return 0;
}

int err_first = 0;  // first failure of the standard error line being written

void note_err(int err) {
  if (err_first == 0) err_first = err;
}

}  // namespace

int out_put(std::string_view bytes) {
  unit& u = find_unit(6);
  if (int err = append(u, bytes)) return err;
  // A terminal shows progress lines as they come.
  if (u.device == device_kind::terminal) return flush_stream(u);
  return 0;
}

int out_flush() { return flush_stream(find_unit(6)); }

void err_begin() {
  err_first = 0;
  unit& out = find_unit(6);
  const unit& err = find_unit(0);
  // On one screen a diagnostic must not continue the console line.
  if (out.line_pending && !out.broken && out.device == device_kind::terminal &&
      err.device == device_kind::terminal) {
    out.line_pending = false;
    if (out_put("\r\n") != 0) {
      out.broken = true;
      raise_status(12);
    }
  }
}

void err_put(std::string_view bytes) { note_err(append(find_unit(0), bytes)); }

void err_put_blanks(std::size_t n) {
  static constexpr char blanks[] =
      "                                                                ";
  constexpr std::size_t chunk = sizeof blanks - 1;
  for (; n > chunk; n -= chunk) err_put({blanks, chunk});
  err_put({blanks, n});
}

int err_end() {
  unit& u = find_unit(0);
  note_err(append(u, "\r\n"));
  note_err(flush_stream(u));
  return err_first;
}

}  // namespace nb::frame
