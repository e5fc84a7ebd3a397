// tests/support/process.cc: the real binary started in the background, for
// faults staged while it runs, and the state a run leaves a path in.
#include "support/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>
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

}  // namespace

started_program::started_program(const launch& how) {
  write_file(capture_.file("in"), how.input);
  const std::string in = capture_.file("in");
  const std::string out = how.output ? how.output : capture_.file("out");
  const std::string err = capture_.file("err");
  own_output_ = how.output == nullptr;
  std::vector<char*> argv;
  for (const std::string& a : how.command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ != 0) return;
  redirect(0, in.c_str(), O_RDONLY);
  redirect(1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (how.close_error)
    ::close(2);
  else
    redirect(2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  for (auto [resource, bytes] :
       {std::pair{RLIMIT_FSIZE, how.file_size_limit}, std::pair{RLIMIT_AS, how.memory_limit}}) {
    if (bytes < 0) continue;
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (::setrlimit(resource, &limit) != 0) _exit(126);
  }
  // The program must meet every signal as a fresh process would.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  if (::chdir(how.dir.c_str()) != 0) _exit(126);
  ::execv(argv[0], argv.data());
  _exit(127);
}

started_program::~started_program() {
  if (pid_ > 0 && running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool started_program::running() {
  if (pid_ <= 0) return false;
  int st = 0;
  const pid_t got = ::waitpid(pid_, &st, WNOHANG);
  if (got == 0) return true;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  pid_ = -1;
  return false;
}

run_result started_program::finish() {
  if (pid_ > 0) {
    int st = 0;
    ::waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    pid_ = -1;
  }
  run_result r;
  r.status = status_;
  if (own_output_) r.out = read_file(capture_.file("out"));
  if (file_exists(capture_.file("err"))) r.err = read_file(capture_.file("err"));
  return r;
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

bool write_and_close(int fd, std::string_view bytes) {
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

std::string path_state(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISDIR(st.st_mode)) return "directory";
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return file_holding(read_file(path));
}

}  // namespace nb::test
