// merge/main.cc: the program's entry: one merge run from the dialogue on standard input.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "merge/run.h"
#include "textio/platform.h"
#include "textio/unit.h"

namespace {

constexpr std::string_view usage_text =
    "Usage: navblend < DIALOGUE\n"
    "       navblend --help | --version\n"
    "\n"
    "Merges an OXTS trajectory log and the EGI navigation records of the same\n"
    "journey. The dialogue comes from standard input, three lines:\n"
    "  1  the EGI log's name\n"
    "  2  the OXTS log's name\n"
    "  3  four free-format values: two numbers that are ignored, a logical\n"
    "     (T: the EGI altitude is its 4th value, F: its 8th) and the time\n"
    "     constant, counted in EGI records (0 or less: no smoothing)\n"
    "Writes navblend.dif (OXTS minus EGI at the EGI times) and\n"
    "navblend.coo (the OXTS records draped onto the EGI solution) in the\n"
    "working directory.\n"
    "\n"
    "Exit status: 0 merged; 1 stopped by a check (message on standard error);\n"
    "4, 8 or 12 an unreadable value, a missing or unusable file, a failed\n"
    "read or write. See navblend(1).\n";

// Same level as a failed console write during a run.
constexpr int write_failed_status = 12;

// 0 or the platform's error number.
int put(int stream, std::string_view s) {
  return nb::platform::write_all(nb::platform::standard_stream(stream), s.data(), s.size());
}

enum class option { none, help, version };

// The first of --help and --version decides; every other argument is
// ignored, as it always was.
option find_option(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    std::string_view a = argv[k];
    if (a == "--help") return option::help;
    if (a == "--version") return option::version;
  }
  return option::none;
}

// The version line carries the capacity because a larger one is a build
// option: it tells which build answers.
int print_version() {
  char line[96];
  char* p = line;
  auto add = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
  add("navblend " NAVBLEND_VERSION " (capacity ");
  p = std::to_chars(p, line + sizeof line, nb::maxn).ptr;
  add(" records per log)\n");
  std::size_t len = static_cast<std::size_t>(p - line);
  return put(1, std::string_view(line, len));
}

// Answers without touching standard input or any file.
int answer(option o) {
  const int err = o == option::help ? put(1, usage_text) : print_version();
  if (err == 0) return 0;
  char desc[256];
  put(2, "navblend: cannot write to standard output: ");
  put(2, nb::platform::describe(err, desc, sizeof desc));
  put(2, "\n");
  return write_failed_status;
}

}  // namespace

int main(int argc, char** argv) {
  if (option o = find_option(argc, argv); o != option::none) return answer(o);
  nb::start_run();
  nb::merge(nb::make_run());
}
