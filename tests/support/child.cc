// tests/support/child.cc: one run of the unit layer in a forked child, with its
// streams collected.
#include "support/child.h"

#include <unistd.h>

#include "support/process.h"
#include "textio/unit.h"

namespace nb::test {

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
  // The body lambda runs in the child. before_start runs ahead of reset_units and start_run, so
  // anything it changes (for example a closed descriptor) is already in place when the fresh run
  // begins. _exit ends the child without running atexit handlers or flushing stdio, so a body that
  // returns is reported only by its status, body_returned.
  launch how{.body =
                 [&] {
                   if (opt.before_start) opt.before_start();
                   reset_units();
                   start_run();
                   body();
                   _exit(body_returned);
                 },
             .dir = dir,
             .input = std::string(opt.input),
             .in = via::file,
             .out = via::file,
             .err = via::file};
  // Later options override earlier ones: close_stdout overrides stdout_path, and terminal
  // overrides both and sends output and error to the same terminal.
  if (opt.stdout_path != nullptr) {
    how.out = via::path;
    how.out_path = opt.stdout_path;
  }
  if (opt.close_stdout) how.out = via::closed;
  if (opt.terminal) how.out = how.err = via::terminal;
  return run(how);
}

}  // namespace nb::test
