// merge/main.cc: the program's entry: one merge run from the dialogue on standard input.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "merge/run.h"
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

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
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
bool print_version() {
  char line[96];
  char* p = line;
  auto put = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
  put("navblend " NAVBLEND_VERSION " (capacity ");
  p = std::to_chars(p, line + sizeof line, nb::maxn).ptr;
  put(" records per log)\n");
  std::size_t len = static_cast<std::size_t>(p - line);
  return write_all(STDOUT_FILENO, std::string_view(line, len));
}

// Answers without touching standard input or any file.
int answer(option o) {
  bool ok = o == option::help ? write_all(STDOUT_FILENO, usage_text) : print_version();
  if (ok) return 0;
  int err = errno;
  write_all(STDERR_FILENO, "navblend: cannot write to standard output: ");
  write_all(STDERR_FILENO, std::strerror(err));
  write_all(STDERR_FILENO, "\n");
  return write_failed_status;
}

}  // namespace

int main(int argc, char** argv) {
  if (option o = find_option(argc, argv); o != option::none) return answer(o);
  nb::start_run();
  nb::merge(nb::make_run());
}
