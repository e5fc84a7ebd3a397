// tests/support/process.h: the real binary started in the background, for
// faults staged while it runs, and the state a run leaves a path in.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"

namespace nb::test {

/// How the program's process is set up.
struct launch {
  std::string dir;                 // working directory
  std::string input;               // standard input: a file holding these bytes
  const char* output = nullptr;    // standard output to this path (e.g. "/dev/full")
  bool close_error = false;        // standard error is no open stream
  long long file_size_limit = -1;  // the process's file size limit in bytes; -1: none
  long long memory_limit = -1;     // its address space limit in bytes; -1: none
  std::vector<std::string> command = {NAVBLEND_BIN};  // the program and its arguments
};

/// The program, started at construction; finish() waits for it. A program
/// still running when this goes out of scope is killed.
class started_program {
 public:
  explicit started_program(const launch& how);
  ~started_program();
  started_program(const started_program&) = delete;
  started_program& operator=(const started_program&) = delete;

  /// False once the program has ended.
  bool running();
  /// Waits for the end; the two streams and the exit status (-1: a signal).
  run_result finish();

 private:
  scratch_dir capture_;
  pid_t pid_ = -1;
  int status_ = -1;
  bool own_output_ = true;
};

/// Opens the FIFO at path for writing once the program has opened it for
/// reading; -1 when the program ends first or ten seconds pass.
int open_fifo_for_writing(const std::string& path, started_program& p);

/// Writes all of bytes to fd and closes it; false on a failure.
bool write_and_close(int fd, std::string_view bytes);

/// What a path holds after a run, for comparison: "missing", "directory",
/// "link to TARGET", or "file:" and the content.
std::string path_state(const std::string& path);

/// The expected state of a file holding content.
inline std::string file_holding(std::string_view content) { return "file:" + std::string(content); }

}  // namespace nb::test
