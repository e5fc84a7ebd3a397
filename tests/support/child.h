// tests/support/child.h: one run of the unit layer in a forked child, with its
// streams collected.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/fixtures.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb::test {

/// How the child's standard streams are set up.
struct child_options {
  std::string_view input;              // standard input (a file holding these bytes)
  bool terminal = false;               // standard output and error on one raw terminal
  const char* stdout_path = nullptr;   // standard output to this path (e.g. "/dev/full")
  bool close_stdout = false;           // standard output closed before start_run
  std::function<void()> before_start;  // runs in the child just before start_run
};

/// Runs body as a whole run: forks, sets up the streams, enters dir, starts
/// from a fresh unit table, calls start_run and body. body must end the run
/// (stop_run, report_error, end_run); returning from it exits with 99.
/// out holds standard output (with terminal: everything the terminal got),
/// err standard error, status the exit status (-1 when killed).
run_result run_child(const std::string& dir, const std::function<void()>& body,
                     const child_options& opt = {});

/// Report details for tests: an inserted text, or a platform failure.
error_detail with_text(std::string_view text);
error_detail with_errno(int os_errno, const char* operation);

/// Exit status of a child whose body returned without ending the run.
constexpr int body_returned = 99;

}  // namespace nb::test
