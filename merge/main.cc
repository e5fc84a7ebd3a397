// merge/main.cc: the program's entry: the command line, then one merge run
// or one check of the logs, with the dialogue from standard input or a file.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "merge/check.h"
#include "merge/run.h"
#include "textio/console.h"
#include "textio/input_file.h"
#include "textio/platform.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace {

constexpr std::string_view usage_text =
    "Usage: navblend < DIALOGUE\n"
    "       navblend [--capacity N] [DIALOGUE]\n"
    "       navblend --check [--capacity N] [DIALOGUE]\n"
    "       navblend --help | --version\n"
    "\n"
    "Merges an OXTS trajectory log and the EGI navigation records of the same\n"
    "journey. The dialogue comes from the file DIALOGUE, or from standard\n"
    "input without one (or with -), three lines:\n"
    "  1  the EGI log's name\n"
    "  2  the OXTS log's name\n"
    "  3  four free-format values: two numbers that are ignored, a logical\n"
    "     (T: the EGI altitude is its 4th value, F: its 8th) and the time\n"
    "     constant, counted in EGI records (0 or less: no smoothing)\n"
    "Writes navblend.dif (OXTS minus EGI at the EGI times) and\n"
    "navblend.coo (the OXTS records draped onto the EGI solution) in the\n"
    "working directory.\n"
    "\n"
    "  --check       read the dialogue and both logs as a merge would, write\n"
    "                no file, and list what is wrong or doubtful with each\n"
    "                log's name and line (FILE:LINE: error|warning: TEXT)\n"
    "  --capacity N  hold up to N records per log in this run (default: the\n"
    "                build's capacity, shown by --version)\n"
    "\n"
    "Exit status: 0 merged; 1 stopped by a check (message on standard error);\n"
    "2 a bad command line; 4, 8 or 12 an unreadable value, a missing or\n"
    "unusable file, a failed read or write. With --check: 0 nothing to say,\n"
    "1 warnings only, 2 errors. See navblend(1).\n";

// Same level as a failed console write during a run.
constexpr int write_failed_status = 12;
// A command line the program cannot follow, like the check's errors.
constexpr int usage_status = 2;
// A dialogue file that cannot be read: the level of a missing or unusable file.
constexpr int dialogue_file_status = 8;

// 0 or the platform's error number.
int put(int stream, std::string_view s) {
  return nb::platform::write_all(nb::platform::standard_stream(stream), s.data(), s.size());
}

enum class mode { merge, check, help, version };

struct command {
  mode what = mode::merge;
  const char* dialogue = nullptr;  // the dialogue file; null for standard input
  int capacity = nb::maxn;
  std::string_view bad;  // the argument the program cannot follow, with why
  std::string_view why;
};

// Whole numbers of records only: no sign, no exponent, no blanks.
bool parse_capacity(std::string_view text, int& out) {
  long long v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || text.front() == '-' || r.ec != std::errc() ||
      r.ptr != text.data() + text.size())
    return false;
  if (v < nb::min_capacity || v > nb::max_capacity) return false;
  out = static_cast<int>(v);
  return true;
}

// --help and --version answer first, wherever they stand, as they always
// have; then the options of a run and at most one dialogue file.
command parse(int argc, char** argv) {
  command c;
  for (int k = 1; k < argc; ++k) {
    const std::string_view a = argv[k];
    if (a == "--help" || a == "--version") {
      c.what = a == "--help" ? mode::help : mode::version;
      return c;
    }
  }
  for (int k = 1; k < argc && c.bad.empty(); ++k) {
    const std::string_view a = argv[k];
    if (a == "--check") {
      c.what = mode::check;
    } else if (a == "--capacity" || a.starts_with("--capacity=")) {
      std::string_view value;
      if (a.size() > 10) {
        value = a.substr(11);
      } else if (k + 1 < argc) {
        value = argv[++k];
      }
      if (!parse_capacity(value, c.capacity)) {
        c.bad = a.size() > 10 ? a : std::string_view(argv[k]);
        c.why = "--capacity takes a whole number of records from 3 to 2147483646";
      }
    } else if (a == "-") {
      c.dialogue = nullptr;
    } else if (a.starts_with("-")) {
      c.bad = a;
      c.why = "unknown option";
    } else if (c.dialogue != nullptr) {
      c.bad = a;
      c.why = "one dialogue file only";
    } else {
      c.dialogue = argv[k];
    }
  }
  return c;
}

// The version line carries the capacity because a larger one is a build
// option: it tells which build answers.
int print_version() {
  char line[160];
  char* p = line;
  auto add = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
  add("navblend " NAVBLEND_VERSION " (capacity ");
  p = std::to_chars(p, line + sizeof line, nb::maxn).ptr;
  add(" records per log; --capacity N sets another for one run)\n");
  std::size_t len = static_cast<std::size_t>(p - line);
  return put(1, std::string_view(line, len));
}

// Answers without touching standard input or any file.
int answer(mode m) {
  const int err = m == mode::help ? put(1, usage_text) : print_version();
  if (err == 0) return 0;
  char desc[256];
  put(2, "navblend: cannot write to standard output: ");
  put(2, nb::platform::describe(err, desc, sizeof desc));
  put(2, "\n");
  return write_failed_status;
}

int refuse(const command& c) {
  put(2, "navblend: ");
  put(2, c.why);
  put(2, ": ");
  put(2, c.bad.empty() ? "(nothing given)" : c.bad);
  put(2, "\nTry 'navblend --help'.\n");
  return usage_status;
}

// One line on standard error, then the end of the run with this status.
[[noreturn]] void end_with(int status, std::initializer_list<std::string_view> parts) {
  nb::err_begin();
  for (std::string_view s : parts) nb::err_put(s);
  nb::err_end();
  nb::raise_status(status);
  nb::end_run();
}

// The dialogue file in place of standard input, or the end of the run.
void bind_dialogue(const command& c) {
  const nb::input_file_result r = nb::bind_input_file(c.dialogue);
  const int status = c.what == mode::check ? usage_status : dialogue_file_status;
  if (r.directory)
    end_with(status, {"navblend: the dialogue file ", c.dialogue, " is a directory"});
  if (r.error == 0) return;
  char desc[256];
  end_with(status, {"navblend: cannot open the dialogue file ", c.dialogue, ": ",
                    nb::platform::describe(r.error, desc, sizeof desc)});
}

// At a terminal the program would otherwise wait in silence for lines the
// user may not know to type.
void hint_at_terminal() {
  static constexpr std::string_view lines[] = {
      "navblend: reading the dialogue from the terminal, three lines:", "  the EGI log's name",
      "  the OXTS log's name",
      "  two ignored numbers, T or F (EGI altitude: 4th or 8th value), the time constant",
      "(or give the dialogue as a file: navblend DIALOGUE)"};
  for (std::string_view l : lines) {
    nb::err_begin();
    nb::err_put(l);
    nb::err_end();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const command c = parse(argc, argv);
  if (c.what == mode::help || c.what == mode::version) return answer(c.what);
  if (!c.bad.empty() || !c.why.empty()) return refuse(c);
  nb::start_run();
  if (c.dialogue != nullptr)
    bind_dialogue(c);
  else if (nb::input_is_terminal())
    hint_at_terminal();
  if (c.what == mode::check)
    nb::run_check(c.dialogue != nullptr ? c.dialogue : "<stdin>", c.capacity);
  nb::merge(nb::make_run(c.capacity));
}
