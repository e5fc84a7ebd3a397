// tests/support/process.h: the one launcher of the tests' child processes
// (POSIX): a program run or a body run in a forked copy of the test, its
// standard streams, working directory, environment and limits set up as
// asked, and everything it showed collected.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"

namespace nb::test {

/// How one standard stream of the child is set up.
enum class via {
  pipe,      // a pipe to this process: input fed, output collected as it comes
  file,      // a file in a capture directory: input written before, output read after
  closed,    // no open stream at all
  terminal,  // output only: one raw pseudo-terminal shared by standard output and error
  path,      // output only: the path in launch::out_path (e.g. "/dev/full"); not collected
};

/// Everything about the child's start.
struct launch {
  std::vector<std::string> command = {NAVBLEND_BIN};  // the program and its arguments
  // Instead of the command: runs in the forked copy of this process, which
  // exits with 127 if it returns.
  std::function<void()> body = {};
  std::string dir = ".";   // working directory
  std::string input = {};  // standard input's bytes
  via in = via::pipe, out = via::pipe, err = via::pipe;
  const char* out_path = nullptr;  // with out == via::path
  // The command's whole environment ("NAME=value"); nullopt: this process's.
  std::optional<std::vector<std::string>> environment = std::nullopt;
  long long file_size_limit = -1;  // the process's file size limit in bytes; -1: none
  long long memory_limit = -1;     // its address space limit in bytes; -1: none
  std::vector<int> ignored = {};   // signals ignored from the start, as nohup leaves SIGHUP
};

/// The child, started at construction; finish() waits for it. A child still
/// running when this goes out of scope is killed. Piped input is written at
/// once as far as the pipe takes it (a dialogue always fits) and the rest
/// while finish() collects, so a test may deal with a child that is waiting
/// for something else before it calls finish().
class started_program {
 public:
  explicit started_program(const launch& how);
  ~started_program();
  started_program(const started_program&) = delete;
  started_program& operator=(const started_program&) = delete;

  /// False once the child has ended.
  bool running();
  /// The child's process id; -1 once it has been reaped.
  pid_t pid() const { return pid_; }
  /// Sends the child a signal; false (and nothing sent) when it has ended.
  bool send_signal(int signal);
  /// Waits for the end; the collected streams (with a terminal: all it got,
  /// in out) and the exit status (-1: ended by a signal).
  run_result finish();

 private:
  void feed_input();
  void pump_pipes(run_result& r);
  void reap(int options);

  launch how_;
  scratch_dir capture_;
  pid_t pid_ = -1;
  int status_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;  // this process's ends of the pipes
  int terminal_ = -1, terminal_slave_ = -1;     // the pseudo-terminal's two sides
  std::size_t sent_ = 0;                        // bytes of piped input written
};

/// Starts the child and waits for it.
run_result run(const launch& how);

/// Opens the FIFO at path for writing once the program has opened it for
/// reading; -1 when the program ends first or ten seconds pass.
int open_fifo_for_writing(const std::string& path, started_program& p);

/// Whether the process waits in a read of the FIFO at path: every byte
/// written to it so far has been taken, and every record in them handled.
bool waits_reading(pid_t pid, const std::string& path);

/// Writes all of bytes to fd; false on a failure.
bool write_all(int fd, std::string_view bytes);

/// Writes all of bytes to fd and closes it; false on a failure.
bool write_and_close(int fd, std::string_view bytes);

}  // namespace nb::test
