// tests/support/child.cc: one run of the unit layer in a forked child, with its
// streams collected.
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "textio/unit.h"

namespace nb::test {

namespace {

void redirect(int fd, const char* path, int flags) {
  int got = ::open(path, flags, 0644);
  if (got < 0) _exit(97);
  if (got != fd) {
    ::dup2(got, fd);
    ::close(got);
  }
}

// Everything the terminal has received; the child has exited, and the
// parent's own descriptor of the terminal keeps it from hanging up.
std::string drain(int master) {
  std::string s;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) break;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

}  // namespace

error_detail with_text(std::string_view text) {
  error_detail d;
  d.text = text;
  return d;
}

error_detail with_errno(int os_errno, const char* operation) {
  error_detail d;
  d.os_errno = os_errno;
  d.operation = operation;
  return d;
}

run_result run_child(const std::string& dir, const std::function<void()>& body,
                     const child_options& opt) {
  scratch_dir cap;
  write_file(cap.file("in"), opt.input);
  int master = -1, slave = -1;
  if (opt.terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("no pseudo-terminal");
    termios t;
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);  // bytes as written: no LF to CR LF on the way
    ::tcsetattr(slave, TCSANOW, &t);
  }
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    redirect(0, cap.file("in").c_str(), O_RDONLY);
    if (opt.terminal) {
      ::dup2(slave, 1);
      ::dup2(slave, 2);
      ::close(slave);
      ::close(master);
    } else {
      redirect(1, opt.stdout_path ? opt.stdout_path : cap.file("out").c_str(),
               O_WRONLY | O_CREAT | O_TRUNC);
      redirect(2, cap.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (opt.close_stdout) ::close(1);
    if (::chdir(dir.c_str()) != 0) _exit(98);
    if (opt.before_start) opt.before_start();
    reset_units();
    start_run();
    body();
    _exit(body_returned);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  run_result r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (opt.terminal) {
    r.out = drain(master);
    ::close(slave);
    ::close(master);
    return r;
  }
  if (opt.stdout_path == nullptr) r.out = read_file(cap.file("out"));
  r.err = read_file(cap.file("err"));
  return r;
}

}  // namespace nb::test
