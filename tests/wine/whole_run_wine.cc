// tests/wine/whole_run_wine.cc: a runner of whole-run rows for the Windows
// build: navblend.exe under wine, on every row that needs nothing of POSIX,
// checked against the same expectations as the Linux program.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/whole_run.h"

namespace nb::test {

namespace {

// Wine's own settings go with every run, the row's empty environment
// included: the prefix, a home for it, and silence about wine's own
// shortcomings, which would otherwise land on the program's standard error.
// The program itself sees only what wine passes on.
std::vector<std::string> environment_of(const whole_run& row) {
  std::vector<std::string> env;
  if (row.environment) {
    env = *row.environment;
  } else {
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("WINEDEBUG=")) env.emplace_back(*e);
  }
  env.emplace_back("WINEDEBUG=-all");
  if (row.environment)
    for (const char* name : {"WINEPREFIX", "HOME"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

}  // namespace

run_seen run_row(const whole_run& row, const scratch_dir&, const std::string& run_dir) {
  run_seen seen;
  if (row.posix_only) {
    seen.skipped = "a POSIX setup";
    return seen;
  }
  if (row.small_build) {
    seen.skipped = "no Windows build of the small capacity here";
    return seen;
  }
  launch how{.command = {NAVBLEND_WINE, NAVBLEND_EXE},
             .dir = run_dir,
             .input = row.dialogue,
             .environment = environment_of(row)};
  how.command.insert(how.command.end(), row.args.begin(), row.args.end());
  started_program program(how);
  seen.streams = program.finish();
  return seen;
}

}  // namespace nb::test
