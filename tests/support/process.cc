// tests/support/process.cc: the one launcher of the tests' child processes (POSIX).
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace nb::test {

namespace {

// In the child, before exec: nothing but system calls.
void redirect(int fd, const char* path, int flags) {
  const int got = ::open(path, flags, 0644);
  if (got < 0) _exit(126);
  if (got != fd) {
    ::dup2(got, fd);
    ::close(got);
  }
}

// Both ends of a pipe, made only for a stream that goes through one; this
// process's end is never inherited by a program.
struct pipe_ends {
  int read = -1, write = -1;
  explicit pipe_ends(bool wanted) {
    int fds[2];
    if (!wanted) return;
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read = fds[0];
    write = fds[1];
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A raw pseudo-terminal: bytes arrive as written, no LF to CR LF on the way.
std::pair<int, int> open_terminal() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("no pseudo-terminal");
  termios t;
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  return {master, slave};
}

// Everything the terminal has received; the child has exited, and this
// process's own descriptor of the terminal keeps it from hanging up.
std::string drain(int master) {
  std::string s;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) break;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

// The descriptors the child's streams come from, and what it runs.
struct child_plan {
  const launch& how;
  const char* in_file;
  const char* out_file;
  const char* err_file;
  pipe_ends& in;
  pipe_ends& out;
  pipe_ends& err;
  int terminal_slave;
  int terminal_master;
  char* const* argv;
  char* const* envp;  // nullptr: this process's environment
};

// In the child: one standard stream as asked.
void set_up_stream(int fd, via kind, const char* file, int flags, int pipe_end, int slave) {
  switch (kind) {
    case via::pipe:
      ::dup2(pipe_end, fd);
      return;
    case via::file:
    case via::path:
      redirect(fd, file, flags);
      return;
    case via::closed:
      ::close(fd);
      return;
    case via::terminal:
      ::dup2(slave, fd);
      return;
  }
}

[[noreturn]] void start_child(const child_plan& p) {
  const launch& how = p.how;
  const int out_flags = O_WRONLY | O_CREAT | O_TRUNC;
  set_up_stream(0, how.in, p.in_file, O_RDONLY, p.in.read, p.terminal_slave);
  set_up_stream(1, how.out, p.out_file, out_flags, p.out.write, p.terminal_slave);
  set_up_stream(2, how.err, p.err_file, out_flags, p.err.write, p.terminal_slave);
  // A body runs without an exec, so nothing closes these on its own; the
  // write end of the input pipe left open would hide the end of the input.
  for (int fd : {p.in.read, p.in.write, p.out.read, p.out.write, p.err.read, p.err.write,
                 p.terminal_slave, p.terminal_master})
    if (fd > 2) ::close(fd);
  for (auto [resource, bytes] :
       {std::pair{RLIMIT_FSIZE, how.file_size_limit}, std::pair{RLIMIT_AS, how.memory_limit}}) {
    if (bytes < 0) continue;
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (::setrlimit(resource, &limit) != 0) _exit(126);
  }
  // The program must meet every signal as a fresh process would.
  for (int s : {SIGPIPE, SIGXFSZ, SIGHUP, SIGINT, SIGTERM}) std::signal(s, SIG_DFL);
  for (int s : how.ignored) std::signal(s, SIG_IGN);
  if (::chdir(how.dir.c_str()) != 0) _exit(126);
  if (how.body) {
    how.body();
    _exit(127);
  }
  if (p.envp != nullptr)
    ::execve(p.argv[0], p.argv, p.envp);
  else
    ::execv(p.argv[0], p.argv);
  _exit(127);
}

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> v;
  for (const std::string& s : strings) v.push_back(const_cast<char*>(s.c_str()));
  v.push_back(nullptr);
  return v;
}

}  // namespace

started_program::started_program(const launch& how) : how_(how) {
  // A child that ends before it has read all its input must not kill the test.
  if (how_.in == via::pipe) std::signal(SIGPIPE, SIG_IGN);
  if (how_.in == via::file) write_file(capture_.file("in"), how_.input);
  const bool terminal = how_.out == via::terminal || how_.err == via::terminal;
  auto [master, slave] = terminal ? open_terminal() : std::pair{-1, -1};
  pipe_ends in(how_.in == via::pipe), out(how_.out == via::pipe), err(how_.err == via::pipe);
  const std::string in_file = capture_.file("in"), out_file = capture_.file("out"),
                    err_file = capture_.file("err");
  std::vector<char*> argv = pointers(how_.command);
  std::vector<char*> envp = how_.environment ? pointers(*how_.environment) : std::vector<char*>{};
  const child_plan plan{.how = how_,
                        .in_file = in_file.c_str(),
                        .out_file = how_.out == via::path ? how_.out_path : out_file.c_str(),
                        .err_file = err_file.c_str(),
                        .in = in,
                        .out = out,
                        .err = err,
                        .terminal_slave = slave,
                        .terminal_master = master,
                        .argv = argv.data(),
                        .envp = how_.environment ? envp.data() : nullptr};
  std::fflush(nullptr);  // nothing buffered here may come out twice
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) start_child(plan);
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  in_fd_ = in.write;
  out_fd_ = out.read;
  err_fd_ = err.read;
  terminal_ = master;
  terminal_slave_ = slave;
  if (in_fd_ >= 0) {
    ::fcntl(in_fd_, F_SETFL, O_NONBLOCK);
    feed_input();
  }
}

started_program::~started_program() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    reap(0);
  }
  for (int* fd : {&in_fd_, &out_fd_, &err_fd_, &terminal_, &terminal_slave_}) close_fd(*fd);
}

void started_program::reap(int options) {
  if (pid_ <= 0) return;
  int st = 0;
  if (::waitpid(pid_, &st, options) != pid_) return;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  pid_ = -1;
}

bool started_program::send_signal(int signal) {
  // Never to a pid of 0 or -1: those name whole groups of processes.
  if (!running()) return false;
  return ::kill(pid_, signal) == 0;
}

bool started_program::running() {
  reap(WNOHANG);
  return pid_ > 0;
}

// Writes what the pipe takes now; closes it once all is written or the
// reader has gone.
void started_program::feed_input() {
  const std::string_view input = how_.input;
  while (in_fd_ >= 0) {
    if (sent_ == input.size()) {
      close_fd(in_fd_);
      return;
    }
    const ssize_t w = ::write(in_fd_, input.data() + sent_, input.size() - sent_);
    if (w > 0) {
      sent_ += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) return;
    close_fd(in_fd_);  // the reader is gone: the rest is not wanted
  }
}

// Feeds the input and drains both outputs together, so that no pipe can
// fill and stall the child.
void started_program::pump_pipes(run_result& r) {
  char buf[65536];
  while (in_fd_ >= 0 || out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[3];
    int n = 0;
    for (auto [fd, events] :
         {std::pair{in_fd_, POLLOUT}, std::pair{out_fd_, POLLIN}, std::pair{err_fd_, POLLIN}})
      if (fd >= 0) fds[n++] = {fd, static_cast<short>(events), 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll");
    }
    for (int k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_fd_) {
        feed_input();
        continue;
      }
      const bool is_out = fds[k].fd == out_fd_;
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close_fd(is_out ? out_fd_ : err_fd_);
        continue;
      }
      (is_out ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
    }
  }
}

run_result started_program::finish() {
  run_result r;
  pump_pipes(r);
  reap(0);
  r.status = status_;
  if (terminal_ >= 0) r.out = drain(terminal_);
  for (auto [kind, name, text] :
       {std::tuple{how_.out, "out", &r.out}, std::tuple{how_.err, "err", &r.err}})
    if (kind == via::file && file_exists(capture_.file(name)))
      *text = read_file(capture_.file(name));
  return r;
}

run_result run(const launch& how) {
  started_program p(how);
  return p.finish();
}

int open_fifo_for_writing(const std::string& path, started_program& p) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Without a reader a non-blocking open fails at once instead of waiting.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (errno != ENXIO || !p.running() || std::chrono::steady_clock::now() > give_up) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Whether the process waits in a read of the FIFO: every byte written to
// it so far has been taken, and every record in them handled.
bool waits_reading(pid_t pid, const std::string& fifo) {
  struct stat want;
  if (::stat(fifo.c_str(), &want) != 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream call(proc + "/syscall");
  long number = -1;
  std::string fd_hex;
  if (!(call >> number >> fd_hex) || number != SYS_read) return false;
  struct stat got;
  const std::string fd = std::to_string(std::stol(fd_hex, nullptr, 16));
  return ::stat((proc + "/fd/" + fd).c_str(), &got) == 0 && got.st_ino == want.st_ino &&
         got.st_dev == want.st_dev;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_and_close(int fd, std::string_view bytes) {
  const bool ok = write_all(fd, bytes);
  return ::close(fd) == 0 && ok;
}

}  // namespace nb::test
