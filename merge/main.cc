// merge/main.cc: the program's entry: the command line, then one merge run
// or one check of the logs, with the dialogue from standard input or a file.
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merge/check.h"
#include "merge/quality.h"
#include "merge/run.h"
#include "textio/console.h"
#include "textio/input_file.h"
#include "textio/number_in.h"
#include "textio/platform.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace {

constexpr std::string_view usage_text =
    "Usage: navblend < DIALOGUE\n"
    "       navblend [-C DIR] [--capacity N] [--strict] [DIALOGUE]\n"
    "       navblend [-C DIR] [--capacity N] --egi FILE --oxts FILE --tau N\n"
    "                [--altitude 4|8]\n"
    "       navblend --check [--format text|json] [any of the options above]\n"
    "                [DIALOGUE]\n"
    "       navblend --report [--format text|json|html|points] [--units LIST]\n"
    "                [any of the options above] [DIALOGUE]\n"
    "       navblend -h | --help | --version\n"
    "\n"
    "Merges an OXTS trajectory log and the EGI navigation records of the same\n"
    "journey. The dialogue comes from the file DIALOGUE, or from standard\n"
    "input without one (or with -), three lines:\n"
    "  1  the EGI log's name\n"
    "  2  the OXTS log's name\n"
    "  3  four free-format values: two numbers that are ignored, a logical\n"
    "     (T: the EGI altitude is its 4th value, F: its 8th) and the time\n"
    "     constant, counted in EGI records (0 or less: no smoothing)\n"
    "or from the options --egi, --oxts and --tau in its place, never both:\n"
    "  navblend --egi egi.txt --oxts oxts.txt --tau 10\n"
    "runs the merge of the dialogue egi.txt / oxts.txt / 0 0 T 10.\n"
    "Writes navblend.dif (OXTS minus EGI at the EGI times) and\n"
    "navblend.coo (the OXTS records draped onto the EGI solution) in the\n"
    "working directory.\n"
    "\n"
    "  --egi FILE      the EGI log (dialogue line 1; at most 72 characters)\n"
    "  --oxts FILE     the OXTS log (dialogue line 2; at most 72 characters)\n"
    "  --tau N         the time constant, in EGI records, as the dialogue\n"
    "                  writes it (0 or less: no smoothing)\n"
    "  --altitude 4|8  the EGI altitude column (default 4: T; 8: F)\n"
    "  -C DIR          run in the folder DIR: the names are taken from there\n"
    "                  and the results land there (several: each from the last)\n"
    "  --check         read the dialogue and both logs as a merge would, write\n"
    "                  no file, and list what is wrong or doubtful with each\n"
    "                  log's name and line (FILE:LINE: error|warning: TEXT)\n"
    "  --format json   with --check: one JSON document on standard output in\n"
    "                  place of the lines (--format text: the lines)\n"
    "  --report        after a merge in the folder: how far apart the logs were,\n"
    "                  how far the merge moved the track and how well it follows\n"
    "                  the EGI records now, in metres, and the time offset\n"
    "                  between the logs; --format json: as one JSON document;\n"
    "                  --format html: as one page with zoomable charts;\n"
    "                  --format points: the correction of every corrected\n"
    "                  record as CSV\n"
    "  --units LIST    with --report: the units of channels 2 to 6 (default\n"
    "                  deg,deg,m: latitude, longitude and height, shown in\n"
    "                  metres north, east and up)\n"
    "  --capacity N    hold up to N records per log in this run (default: the\n"
    "                  build's capacity, shown by --version)\n"
    "  --strict        a merge that completes with warnings on standard error,\n"
    "                  or a check with warnings, ends with status 3\n"
    "\n"
    "Exit status: 0 merged; 1 stopped by a check (message on standard error);\n"
    "2 a bad command line or a folder -C cannot enter; 4, 8 or 12 an\n"
    "unreadable value, a missing or unusable file, a failed read or write;\n"
    "129, 130, 143 interrupted by SIGHUP, SIGINT, SIGTERM; 3 with --strict:\n"
    "merged, but the results carry warnings. With --check: 0 nothing to say,\n"
    "1 warnings only (3 with --strict), 2 errors. With --report: 0 written,\n"
    "1 written with a warning, 2 no report. See navblend(1).\n";

// Same level as a failed console write during a run.
constexpr int write_failed_status = nb::exit_status::failed_io;
// A command line the program cannot follow, like the check's errors.
constexpr int usage_status = nb::exit_status::usage;
// A dialogue file that cannot be read: the level of a missing or unusable file.
constexpr int dialogue_file_status = nb::exit_status::bad_file;

// 0 or the platform's error number.
int put(int stream, std::string_view s) {
  return nb::platform::write_all(nb::platform::standard_stream(stream), s.data(), s.size());
}

enum class mode { merge, check, report, help, version };

// The dialogue's three lines given as options, each as typed; null: not given.
struct dialogue_options {
  const char* egi = nullptr;
  const char* oxts = nullptr;
  const char* tau = nullptr;
  const char* altitude = nullptr;  // "4" or "8"; null: 4
  bool any() const { return egi || oxts || tau || altitude; }
};

struct command {
  mode what = mode::merge;
  const char* dialogue = nullptr;  // the dialogue file; null for standard input
  bool dash = false;               // "-": standard input named as the dialogue
  int capacity = nb::maxn;
  dialogue_options lines;
  std::vector<const char*> folders;  // -C, in the order given
  std::string_view bad;              // the argument the program cannot follow, with why
  std::string why;
  const char* format = nullptr;  // --format as given; null: not given
  nb::check_format check_as = nb::check_format::text;
  nb::report_format report_as = nb::report_format::text;
  const char* units = nullptr;  // --units as given; null: not given
  nb::channel_units report_units;
  bool strict = false;  // --strict: warnings end the run with nb::warned_status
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

// Whether argv[k] is the option `name`, as "NAME VALUE" or "NAME=VALUE" (for
// a short option "-CVALUE", as make and tar take it); value is then the
// value, "" when none follows, and k is past it.
bool option_value(std::string_view name, int argc, char** argv, int& k, const char*& value) {
  const std::string_view a = argv[k];
  if (!a.starts_with(name)) return false;
  const bool short_option = name.size() == 2;
  if (a.size() > name.size()) {
    if (short_option) {
      value = argv[k] + name.size();
      return true;
    }
    if (a[name.size()] != '=') return false;
    value = argv[k] + name.size() + 1;
    return true;
  }
  value = k + 1 < argc ? argv[++k] : "";
  return true;
}

// Why a name would not reach the open as typed if it stood on a dialogue
// line; empty when it would. The field is what the name read fills: the
// name, then blanks to its width.
std::string_view name_fault(std::string_view name) {
  char field[sizeof(nb::run::egi_name)];
  if (name.empty()) return "takes a file name, not an empty one";
  if (name.size() > sizeof field)
    return "takes a name of at most 72 characters (the dialogue's name field)";
  // A line end would split the line, and Ctrl-Z ends the dialogue there.
  if (name.find_first_of("\r\n\x1a") != std::string_view::npos)
    return "takes a name without line ends or Ctrl-Z";
  if (name.back() == ' ') return "takes no name that ends in a blank (the open drops those)";
  std::fill(std::copy(name.begin(), name.end(), field), field + sizeof field, ' ');
  if (!nb::name_field_valid({field, sizeof field}))
    return "takes no name with a slash or backslash after a blank, before a slash, or as its "
           "72nd character";
  return {};
}

// One value that the parameter record reads as a real on its own: no
// separator, slash, quote, parenthesis or repeat count, nothing the reader
// refuses. It goes into the record as typed, so it reads as the dialogue
// would read it.
bool tau_readable(std::string_view text) {
  if (text.empty() || text.find_first_of(" \t,/'\"(*\r\n\x1a") != std::string_view::npos)
    return false;
  double v = 0;
  return nb::convert_real(text, v).err == nb::error::none;
}

// The option of the dialogue's lines that argv[k] is, or null.
const char** dialogue_option(dialogue_options& o, int argc, char** argv, int& k,
                             const char*& value) {
  struct named {
    std::string_view name;
    const char* dialogue_options::*member;
  };
  static constexpr named options[] = {{"--egi", &dialogue_options::egi},
                                      {"--oxts", &dialogue_options::oxts},
                                      {"--tau", &dialogue_options::tau},
                                      {"--altitude", &dialogue_options::altitude}};
  for (const named& n : options)
    if (option_value(n.name, argc, argv, k, value)) return &(o.*n.member);
  return nullptr;
}

// The options that stand for the dialogue, checked before anything is read
// or touched: all three lines, no dialogue beside them, and values that the
// dialogue carries unchanged.
void check_dialogue_options(command& c) {
  const dialogue_options& o = c.lines;
  const std::pair<const char*, const char*> needed[] = {
      {"--egi", o.egi}, {"--oxts", o.oxts}, {"--tau", o.tau}};
  for (const auto& [name, value] : needed) {
    if (value != nullptr) continue;
    c.why = "--egi, --oxts and --tau go together; missing";
    c.bad = name;
    return;
  }
  if (c.dialogue != nullptr || c.dash) {
    c.why = "the dialogue comes from a file or from --egi, --oxts and --tau, not both";
    c.bad = c.dash ? "-" : c.dialogue;
    return;
  }
  for (const auto& [name, value] : {std::pair{"--egi", o.egi}, std::pair{"--oxts", o.oxts}}) {
    const std::string_view fault = name_fault(value);
    if (fault.empty()) continue;
    c.why = std::string(name) + " " + std::string(fault);
    c.bad = value;
    return;
  }
  if (!tau_readable(o.tau)) {
    c.why = "--tau takes one number as the dialogue writes it (10, 2.5, 1e1)";
    c.bad = o.tau;
    return;
  }
  if (o.altitude != nullptr && std::string_view(o.altitude) != "4" &&
      std::string_view(o.altitude) != "8") {
    c.why = "--altitude takes 4 (the EGI record's 4th value) or 8 (its 8th)";
    c.bad = o.altitude;
  }
}

constexpr std::string_view capacity_option = "--capacity";

// --capacity N or --capacity=N at argv[k]; k moves past a separate value.
void take_capacity(command& c, int argc, char** argv, int& k) {
  const std::string_view a = argv[k];
  const bool joined = a.size() > capacity_option.size();  // --capacity=N
  std::string_view text;
  if (joined) {
    text = a.substr(capacity_option.size() + 1);
  } else if (k + 1 < argc) {
    text = argv[++k];
  }
  if (parse_capacity(text, c.capacity)) return;
  c.bad = joined ? a : std::string_view(argv[k]);
  c.why = "--capacity takes a whole number of records from 3 to 2147483646";
}

// --format of the report: text|json|points.
void take_report_format(command& c) {
  const std::string_view f = c.format;
  static constexpr std::pair<std::string_view, nb::report_format> formats[] = {
      {"text", nb::report_format::text},
      {"json", nb::report_format::json},
      {"html", nb::report_format::html},
      {"points", nb::report_format::points}};
  for (const auto& [name, as] : formats)
    if (f == name) {
      c.report_as = as;
      return;
    }
  c.why = "--format takes text, json, html or points with --report";
  c.bad = f;
}

// --format text|json, which the check has, and the report's.
void take_format(command& c) {
  const std::string_view f = c.format;
  if (c.what == mode::report) return take_report_format(c);
  if (c.what != mode::check) {
    c.why = "--format goes with --check";
    c.bad = f.empty() ? "--format" : c.format;
    return;
  }
  if (f == "text" || f == "json") {
    c.check_as = f == "json" ? nb::check_format::json : nb::check_format::text;
    return;
  }
  c.why = "--format takes text or json";
  c.bad = f;
}

// --help and --version answer first, wherever they stand, as they always
// have; then the options of a run and at most one dialogue file.
command parse(int argc, char** argv) {
  command c;
  for (int k = 1; k < argc; ++k) {
    const std::string_view a = argv[k];
    if (a == "--help" || a == "-h" || a == "--version") {
      c.what = a == "--version" ? mode::version : mode::help;
      return c;
    }
  }
  for (int k = 1; k < argc && c.why.empty(); ++k) {
    const std::string_view a = argv[k];
    const char* value = nullptr;
    if (a == "--check" || a == "--report") {
      if (c.what != mode::merge && c.what != (a == "--check" ? mode::check : mode::report)) {
        c.why = "--check and --report go alone";
        c.bad = a;
      }
      c.what = a == "--check" ? mode::check : mode::report;
    } else if (option_value("--units", argc, argv, k, value)) {
      c.units = value;
    } else if (a == "--strict") {
      c.strict = true;
    } else if (option_value("--format", argc, argv, k, value)) {
      c.format = value;
    } else if (a == capacity_option ||
               (a.starts_with(capacity_option) && a[capacity_option.size()] == '=')) {
      take_capacity(c, argc, argv, k);
    } else if (option_value("-C", argc, argv, k, value) ||
               option_value("--directory", argc, argv, k, value)) {
      c.folders.push_back(value);
      if (*value == '\0')
        c.why = a.starts_with("--") ? "--directory takes a folder" : "-C takes a folder";
    } else if (const char** slot = dialogue_option(c.lines, argc, argv, k, value)) {
      if (*slot != nullptr) {
        c.why = "given twice";
        c.bad = a;
      }
      *slot = value;
    } else if (a == "-") {
      c.dialogue = nullptr;
      c.dash = true;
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
  if (c.why.empty() && c.format != nullptr) take_format(c);
  if (c.why.empty() && c.units != nullptr) {
    if (c.what != mode::report) {
      c.why = "--units goes with --report";
      c.bad = c.units;
    } else if (!nb::parse_units(c.units, c.report_units)) {
      c.why = "--units takes up to five unit names separated by commas (deg,deg,m,deg,deg)";
      c.bad = c.units;
    }
  }
  if (c.why.empty() && c.lines.any()) check_dialogue_options(c);
  return c;
}

// The dialogue that the options stand for: the two names as typed, then the
// parameter record with the two ignored values, T or F, and the time
// constant as typed.
std::string dialogue_text(const dialogue_options& o) {
  const bool eighth = o.altitude != nullptr && std::string_view(o.altitude) == "8";
  std::string text = o.egi;
  text += '\n';
  text += o.oxts;
  text += eighth ? "\n0 0 F " : "\n0 0 T ";
  text += o.tau;
  text += '\n';
  return text;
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
  const int status = c.what == mode::merge ? dialogue_file_status : usage_status;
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

// What the check's findings about the dialogue's lines name as their file.
std::string_view check_name(const command& c) {
  if (c.lines.any()) return "<options>";
  return c.dialogue != nullptr ? c.dialogue : "<stdin>";
}

// Enters the -C folders in turn, each from the one before, as make and git
// do: 0, or the status of a command line the program cannot follow, after a
// line naming the folder and why.
int enter_folders(const command& c) {
  for (const char* folder : c.folders) {
    const int err = nb::platform::change_directory(folder);
    if (err == 0) continue;
    char desc[256];
    put(2, "navblend: cannot enter the folder ");
    put(2, folder);
    put(2, ": ");
    put(2, nb::platform::describe(err, desc, sizeof desc));
    put(2, "\n");
    return usage_status;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const command c = parse(argc, argv);
  if (c.what == mode::help || c.what == mode::version) return answer(c.what);
  if (!c.why.empty()) return refuse(c);
  if (const int status = enter_folders(c)) return status;
  nb::start_run();
  if (c.lines.any())
    nb::bind_input_text(dialogue_text(c.lines));
  else if (c.dialogue != nullptr)
    bind_dialogue(c);
  else if (nb::input_is_terminal())
    hint_at_terminal();
  if (c.what == mode::check) nb::run_check(check_name(c), c.capacity, c.check_as, c.strict);
  if (c.what == mode::report)
    nb::run_report(check_name(c), c.capacity, c.report_as, c.report_units);
  nb::run& r = nb::make_run(c.capacity);
  r.strict = c.strict;
  nb::merge(r);
}
