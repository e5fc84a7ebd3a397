// fuzz/merge_fuzz.cc: whole merge runs on arbitrary dialogues and logs, each
// ended as the program's runs end (its units closed, then the process exit,
// which in the fuzz targets' build returns here: run_return.h), each checked
// for what a run must leave behind, and each against `--check` of the same
// bytes: the check finds an error exactly when the merge stops on its
// inputs, its first error is the one the merge stops at, and its counts are
// the merge's.
//
// Input: byte 0 sets the run up: bit 0 gives navblend.coo, bit 1 navblend.dif
// old content before the run; bit 2 closes standard input, bit 3 standard
// output; bits 4 and 5 pick the first size of the input buffers. The rest is
// the dialogue, the OXTS log and the EGI log, parted by lines "@@". The run
// works in a scratch directory that holds the logs "oxts" and "egi" and an
// empty directory "d"; the dialogue names what it likes.
//
// Every run must end through the unit layer (never a crash or a hang), leave
// both logs as they were, and leave each result file either as the run found
// it or holding whole 71-character records ended by CR LF, as many as the
// console says were written.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/run_return.h"
#include "merge/check.h"
#include "merge/run.h"
#include "tests/support/location_line.h"
#include "textio/format.h"
#include "textio/free_in.h"
#include "textio/number_in.h"
#include "textio/plain_in.h"
#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

// The sanitizers' runtime, when one is linked: where its reports go while
// the run has standard error redirected.
extern "C" [[gnu::weak]] void __sanitizer_set_report_fd(void* fd);

namespace {

using nb::test::is_location_line;

constexpr std::size_t record_bytes = 73;  // 71 characters, CR, LF

// The process's own standard streams and working directory, kept aside
// while a run has them.
struct saved_process {
  int in = -1, out = -1, err = -1;
  int cwd = -1;
  int scratch = -1;
};
saved_process saved;
char scratch_path[32];
nb::run* context = nullptr;

[[noreturn]] void fail(const char* why) {
  const int fd = saved.err >= 0 ? saved.err : 2;
  static constexpr char head[] = "merge_fuzz: ";
  (void)!::write(fd, head, sizeof head - 1);
  (void)!::write(fd, why, std::strlen(why));
  (void)!::write(fd, "\n", 1);
  std::abort();
}

void check(bool ok, const char* why) {
  if (!ok) fail(why);
}

int keep_fd(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  check(copy >= 0, "cannot keep a standard stream aside");
  return copy;
}

// Before libFuzzer takes standard error for its own reports, so that a
// sanitizer report during a run reaches the real one.
void keep_standard_error() {
  if (saved.err >= 0) return;
  saved.err = keep_fd(2);
  if (__sanitizer_set_report_fd != nullptr)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved.err)));
}

void remove_scratch() {
  for (const char* name : {"oxts", "egi", "navblend.coo", "navblend.dif"})
    ::unlinkat(saved.scratch, name, 0);
  ::unlinkat(saved.scratch, "d", AT_REMOVEDIR);
  ::rmdir(scratch_path);
}

void set_up_once() {
  if (context != nullptr) return;
  keep_standard_error();
  saved.in = keep_fd(0);
  saved.out = keep_fd(1);
  saved.cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(saved.cwd >= 0, "no working directory");
  // Memory-backed when there is one: every run writes and removes four files.
  std::strcpy(scratch_path, "/dev/shm/merge_fuzz-XXXXXX");
  if (::mkdtemp(scratch_path) == nullptr) {
    std::strcpy(scratch_path, "/tmp/merge_fuzz-XXXXXX");
    check(::mkdtemp(scratch_path) != nullptr, "no scratch directory");
  }
  saved.scratch = ::open(scratch_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(saved.scratch >= 0 && ::mkdirat(saved.scratch, "d", 0755) == 0, "no scratch directory");
  std::atexit(remove_scratch);
  context = &nb::make_run();
}

// The next part of the input: up to a line "@@", which is dropped. A CR
// ends the line before it too, so a log may have CR line ends alone.
std::string_view next_part(std::string_view& rest) {
  std::size_t at = 0;
  while (!rest.substr(at).starts_with("@@\n")) {
    at = rest.find_first_of("\r\n", at);
    if (at == std::string_view::npos) {
      const std::string_view all = rest;
      rest = {};
      return all;
    }
    ++at;
  }
  const std::string_view part = rest.substr(0, at);
  rest.remove_prefix(at + 3);
  return part;
}

// A name that could leave the scratch directory: an absolute path, or one
// through "..". Any dialogue line may become a name at the prompt.
bool may_leave_scratch(std::string_view dialogue) {
  if (dialogue.find("..") != std::string_view::npos) return true;
  for (std::size_t at = 0; at < dialogue.size(); ++at)
    if (dialogue[at] == '/' && (at == 0 || dialogue[at - 1] == '\n' || dialogue[at - 1] == '\r'))
      return true;
  return false;
}

int memory_file(std::string_view content) {
  const int fd = ::memfd_create("merge_fuzz", MFD_CLOEXEC);
  check(fd >= 0, "memfd_create");
  check(::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
        "memfd write");
  check(::lseek(fd, 0, SEEK_SET) == 0, "memfd seek");
  return fd;
}

std::string whole(int fd) {
  std::string s;
  char buf[8192];
  check(::lseek(fd, 0, SEEK_SET) == 0, "seek");
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    check(n >= 0, "read back");
    if (n == 0) return s;
    s.append(buf, static_cast<std::size_t>(n));
  }
}

void put_file(const char* name, std::string_view content) {
  const int fd = ::openat(saved.scratch, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "cannot write a scratch file");
  check(::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
        "cannot write a scratch file");
  ::close(fd);
}

// A file's content; missing is false.
bool get_file(const char* name, std::string& out) {
  const int fd = ::openat(saved.scratch, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out = whole(fd);
  ::close(fd);
  return true;
}

// The number that an I7 field shows after `label` on the console; -1 when
// the label is not there.
int count_after(std::string_view console, std::string_view label) {
  const std::size_t at = console.find(label);
  if (at == std::string_view::npos) return -1;
  std::string_view field = console.substr(at + label.size(), 7);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  int n = -1;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  check(ec == std::errc() && end == field.data() + field.size(), "a count field that is no count");
  return n;
}

bool whole_records(std::string_view s, std::size_t n) {
  if (s.size() != n * record_bytes) return false;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string_view r = s.substr(k * record_bytes, record_bytes);
    if (r[0] != ' ' || r.substr(71) != "\r\n") return false;
    if (r.substr(0, 71).find_first_of("\r\n") != std::string_view::npos) return false;
  }
  return true;
}

struct result_file {
  const char* name;
  bool had_old;
  const std::string& old;
};

// The run wrote n records to the file; with n = 0 it is as the open found it.
void check_result(const result_file& f, int n, int status) {
  std::string now;
  if (!get_file(f.name, now)) {
    // Only an error report can come before the opens.
    check(!f.had_old && status >= 4, "a result file is missing");
    return;
  }
  if (n == 0) {
    check(now == (f.had_old ? f.old : std::string()), "a result file changed without a record");
    return;
  }
  check(n > 0 && whole_records(now, static_cast<std::size_t>(n)),
        "a result file that is not the records the run wrote");
}

// Whole records, any number: a run that ended by an error report.
void check_records_or_untouched(const result_file& f, int status) {
  std::string now;
  if (!get_file(f.name, now)) {
    check(!f.had_old && status >= 4, "a result file is missing");
    return;
  }
  if (now == (f.had_old ? f.old : std::string())) return;
  check(now.size() % record_bytes == 0 && now.size() > 0 &&
            whole_records(now, now.size() / record_bytes),
        "a result file holding more than whole records");
}

std::string_view last_line(std::string_view text) {
  if (!text.ends_with("\r\n")) return {};
  text.remove_suffix(2);
  const std::size_t nl = text.rfind('\n');
  return nl == std::string_view::npos ? text : text.substr(nl + 1);
}

// Gives the input units a buffer of this size before their first read.
// Small buffers make records and values straddle a refill, and spare the
// sanitizer a megabyte's map and unmap per unit and run.
void small_input_buffers(std::size_t bytes) {
  for (int number : {5, 10, 11}) {
    nb::reserve_input(nb::find_unit(number).in, bytes);
  }
}

struct merge_run {
  std::size_t input_buffer;
};

// The run as the program's main does it; its end comes back through
// run_to_end with the status the process would have ended with.
void merge_in_place(void* ctx) {
  nb::run& r = *context;
  nb::clear_run(r);
  nb::reset_units();
  nb::start_run();
  small_input_buffers(static_cast<merge_run*>(ctx)->input_buffer);
  nb::merge(r);
}

// The accounts of the merge's two logs and two result files, as its run
// left them.
nb::read_account merge_accounts[4];

int run_merge(std::size_t input_buffer) {
  merge_run m{input_buffer};
  const int status = nb::fuzz::run_to_end(&merge_in_place, &m);
  merge_accounts[0] = nb::account_of(nb::find_unit(nb::unit_oxts).in);
  merge_accounts[1] = nb::account_of(nb::find_unit(nb::unit_egi).in);
  merge_accounts[2] = nb::account_of(nb::find_unit(nb::unit_dif).in);
  merge_accounts[3] = nb::account_of(nb::find_unit(nb::unit_coo).in);
  // What a process's exit lets go of (the folder's guard) goes here, before
  // the next input's check looks at the folder.
  nb::reset_units();
  return status;
}

// ---- The check against the merge -------------------------------------------

// A count in the check's summary after `label` ("no" for 0); -1 when absent.
long summary_count(std::string_view summary, std::string_view label) {
  const std::size_t at = summary.find(label);
  if (at == std::string_view::npos) return -1;
  std::string_view rest = summary.substr(at + label.size());
  if (rest.starts_with("no ")) return 0;
  long n = -1;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  check(ec == std::errc() && end != rest.data(), "a summary count that is no count");
  return n;
}

// The first line of the merge's report, without the blank some stops begin with.
std::string_view first_report_line(std::string_view report) {
  std::string_view line = report.substr(0, report.find("\r\n"));
  while (line.starts_with(' ')) line.remove_prefix(1);
  return line;
}

// "FILE:LINE[:COLUMN]" (or "FILE" at the end of a file) of the merge's line
// that says where in what it read its error lies; empty when there is none.
std::string_view where_of_report(std::string_view report) {
  constexpr std::string_view lead = "\r\nnavblend: ";
  for (std::size_t at = report.find(lead); at != std::string_view::npos;
       at = report.find(lead, at + 1)) {
    std::string_view line = report.substr(at + lead.size());
    line = line.substr(0, line.find("\r\n"));
    for (std::string_view tail :
         {": this record", ": the file ends before the record this read needs"})
      if (line.ends_with(tail)) return line.substr(0, line.size() - tail.size());
  }
  return {};
}

// The words of the report's line on the dialogue's form ("navblend:
// <stdin>:1: the dialogue ..."), after its place; empty when there is none.
std::string_view dialogue_form_of_report(std::string_view report) {
  constexpr std::string_view lead = "\r\nnavblend: <stdin>:1: ";
  const std::size_t at = report.find(lead);
  if (at == std::string_view::npos) return {};
  const std::string_view line = report.substr(at + lead.size());
  return line.substr(0, line.find("\r\n"));
}

// The N of the report's last line "navblend: ...; navblend --capacity N
// takes the log" after a capacity's stop; empty when it ends otherwise (a
// record shown in an error report may hold any text).
std::string_view capacity_of_report(std::string_view report) {
  constexpr std::string_view lead = "; navblend --capacity ";
  constexpr std::string_view tail = " takes the log\r\n";
  if (!report.ends_with(tail)) return {};
  report.remove_suffix(tail.size());
  const std::size_t at = report.rfind(lead);
  if (at == std::string_view::npos) return {};
  const std::string_view n = report.substr(at + lead.size());
  const bool digits = !n.empty() && n.find_first_not_of("0123456789") == std::string_view::npos;
  return digits ? n : std::string_view();
}

// Every mend the merge's reader made, the check's reader made too: the
// same count, and the first at the same place, with the same item and value.
void compare_accounts(const nb::read_account& merge, const nb::read_account& check_account) {
  for (std::size_t k = 0; k < nb::mend_kinds; ++k) {
    const nb::mend_tally& m = merge.mends[k];
    const nb::mend_tally& c = check_account.mends[k];
    check(m.count == c.count, "the check counts a mend the merge's reader made otherwise");
    if (m.count == 0) continue;
    check(m.line == c.line && m.column == c.column && m.field == c.field,
          "the check places the first of a mend elsewhere than the merge");
    check(std::memcmp(&m.kept, &c.kept, sizeof m.kept) == 0,
          "the check keeps another value for an empty one than the merge");
  }
}

void compare_with_check(const nb::check_outcome& c, int status, std::string_view console,
                        std::string_view report) {
  const bool stopped = status != 0;
  check(stopped == (c.found.status() == 2), "the check and the merge disagree on a stop");
  const std::vector<std::string> lines = c.found.lines();
  if (stopped) {
    check(!lines.empty() && lines.front().find(": error: ") != std::string::npos,
          "the check does not list the merge's stop first");
    const std::string_view first = lines.front();
    const std::string_view stop = first_report_line(report);
    // A dialogue in UTF-16 is the check's one error, whatever the merge then
    // trips over first: the merge's report ends with the same words.
    const std::string_view error_mark = ": error: ";
    const std::string_view why = first.substr(first.find(error_mark) + error_mark.size());
    const bool utf16 = why.starts_with("the dialogue is saved as UTF-16");
    if (utf16)
      check(report.find(why) != std::string_view::npos,
            "the merge's report does not end with the check's words on a UTF-16 dialogue");
    else
      check(!stop.empty() && first.find(stop) != std::string_view::npos,
            "the check's first error is not the merge's stop");
    // Where the merge says the fault lies, the check says it too.
    const std::string_view where = where_of_report(report);
    if (!where.empty() && !utf16)
      check(first.starts_with(std::string(where) + ":"),
            "the check's first error is not where the merge stops");
    // What the merge says of the dialogue's form, the check says too.
    const std::string_view form = dialogue_form_of_report(report);
    if (!form.empty())
      check(std::any_of(lines.begin(), lines.end(),
                        [&](const std::string& l) {
                          return l == "<stdin>:1: warning: " + std::string(form) ||
                                 l == "<stdin>:1: error: " + std::string(form);
                        }),
            "the merge names a form of the dialogue that the check does not");
    // The capacity the merge names after its stop is the one the check names.
    const std::string_view takes = capacity_of_report(report);
    if (!takes.empty())
      check(first.find("run it with --capacity " + std::string(takes) + " (or more)") !=
                std::string_view::npos,
            "the merge and the check name different capacities");
    return;
  }
  const std::string& s = c.summary;
  check(summary_count(s, "the merge takes ") == count_after(console, "\nread"),
        "the check's OXTS count is not the merge's");
  check(summary_count(s, " and ") == count_after(console, "egi data read in oxts time interval: "),
        "the check's EGI count is not the merge's");
  check(summary_count(s, "and writes ") == count_after(console, "Draped oxts recs output:"),
        "the check's count of corrected records is not the merge's");
  compare_accounts(merge_accounts[0], c.read.oxts_account);
  compare_accounts(merge_accounts[1], c.read.egi_account);
  // The merge's closing lines for them are the check's findings, word for word.
  const std::vector<nb::findings::shown_finding> shown = c.found.shown();
  for (std::size_t k = 0; k < shown.size(); ++k) {
    using kind = nb::finding_kind;
    const kind f = shown[k].what->kind;
    if (f != kind::empty_value && f != kind::value_count && f != kind::extra_values &&
        f != kind::value_slash && f != kind::last_incomplete && f != kind::decimal_comma)
      continue;
    check(report.find("navblend: " + lines[k] + "\r\n") != std::string_view::npos,
          "a mend the check tells of is not among the merge's closing lines");
  }
}

}  // namespace

// Every run allocates and frees its buffers and findings afresh: a small
// quarantine lets the freed memory serve again instead of mapping new pages
// for each run, and neither a fill of fresh blocks nor fake stack frames
// find anything here that the poisoning of freed and out-of-bounds memory
// does not. Options given at run time still take precedence.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:detect_stack_use_after_return=0:max_malloc_fill_size=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keep_standard_error();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view dialogue = next_part(rest);
  const std::string_view oxts = next_part(rest);
  const std::string_view egi = next_part(rest);
  if (may_leave_scratch(dialogue)) return 0;
  set_up_once();

  // Old content longer than one block, without a single CR LF.
  static const std::string old_coo(9000, 'o');
  static const std::string old_dif(9000, 'd');
  result_file coo{"navblend.coo", (flags & 1) != 0, old_coo};
  result_file dif{"navblend.dif", (flags & 2) != 0, old_dif};
  for (const result_file* f : {&coo, &dif}) {
    ::unlinkat(saved.scratch, f->name, 0);
    if (f->had_old) put_file(f->name, f->old);
  }
  put_file("oxts", oxts);
  put_file("egi", egi);

  const bool no_input = (flags & 4) != 0;
  const bool no_output = (flags & 8) != 0;
  const int in = memory_file(dialogue);
  const int out = memory_file({});
  const int err = memory_file({});
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  if (no_input) ::close(0);
  if (no_output) ::close(1);
  check(::fchdir(saved.scratch) == 0, "cannot enter the scratch directory");
  constexpr std::size_t input_buffers[] = {4096, 1, 13, 100};
  const std::size_t input_buffer = input_buffers[(flags >> 4) & 3];
  // The check first: it reads and leaves every file as it was.
  nb::memory_bytes dialogue_bytes{dialogue};
  const nb::check_outcome checked = nb::check_here(
      nb::stdin_name, &nb::pull_memory, &dialogue_bytes, nullptr, nb::maxn, input_buffer);
  const int status = run_merge(input_buffer);
  check(::fchdir(saved.cwd) == 0, "cannot leave the scratch directory");
  ::dup2(saved.in, 0);
  ::dup2(saved.out, 1);
  ::dup2(saved.err, 2);
  const std::string console = whole(out);
  std::string report = whole(err);
  for (int fd : {in, out, err}) ::close(fd);
  // A run that leaves result files of two runs ends its report with a line
  // that says so: only where an old file was there to be kept.
  if (const std::string_view two = last_line(report);
      two.find(" from an earlier run; ") != std::string_view::npos) {
    check(coo.had_old || dif.had_old, "result files of two runs without an earlier run");
    report.resize(report.size() - two.size() - 2);
  }

  std::string log;
  check(get_file("oxts", log) && log == oxts, "the OXTS log changed");
  check(get_file("egi", log) && log == egi, "the EGI log changed");

  check(status == 0 || status == 1 || status == 4 || status == 8 || status == 12,
        "an exit status outside the levels");
  // A closed standard stream is a fault of the console, not of the inputs.
  if (!no_input && !no_output) compare_with_check(checked, status, console, report);
  if (no_output) {
    // The console's buffer fails to reach the closed stream at the latest
    // when the run ends.
    check(status == 12 && report.find("unit= 6).") != std::string::npos,
          "a closed standard output went unreported");
    check_records_or_untouched(coo, status);
    check_records_or_untouched(dif, status);
    return 0;
  }
  if (status >= 4) {
    // The location line ends the report, or comes just before the lines
    // that say where in what the run read the fault lies and its cause.
    std::string_view r = report;
    while (last_line(r).starts_with("navblend: ")) r.remove_suffix(last_line(r).size() + 2);
    check(is_location_line(last_line(r)), "an error report without its location line");
    check_records_or_untouched(dif, status);
    // The draping writes nothing that can fail here: no coordinate record.
    check_result(coo, 0, status);
    return 0;
  }
  const int negi = count_after(console, "egi data read in oxts time interval: ");
  if (status == 1 && report.starts_with("navblend: the ") &&
      report.find(" is the result file ") != std::string::npos) {
    // A log named as a result file: no file created or changed.
    for (const result_file* f : {&coo, &dif}) {
      std::string now;
      const bool exists = get_file(f->name, now);
      check(exists == f->had_old && (!exists || now == f->old),
            "a result file touched by a run that refused a log as a result file");
    }
    return 0;
  }
  if (status == 1) {
    // The stop's message, then one line on where it lies or what takes a
    // run past it.
    const std::string_view message = std::string_view(report).substr(0, report.find("\r\n") + 2);
    const std::string_view after = std::string_view(report).substr(message.size());
    const bool oxts_stop = message == "*** too many pts in oxts file, increase maxn\r\n" ||
                           message == " *** time inversion\r\n";
    const bool egi_full = message == "*** too many egi pts, increase maxn\r\n";
    const bool egi_few = message == "*** too few egi pts\r\n";
    check(oxts_stop || egi_full || egi_few, "a stop without one of the four messages");
    check(after.starts_with("navblend: ") && after.find("\r\n") == after.size() - 2,
          "a stop without the one line after its message");
    check_result(coo, 0, status);
    check_result(dif, oxts_stop ? 0 : egi_full ? nb::maxn : negi, status);
    return 0;
  }
  // A normal end says nothing on standard error, or what makes its results
  // plainly wrong, ended by the line that names the check.
  check(report.empty() || report.ends_with("navblend --check with the same dialogue tells why, "
                                           "with the lines\r\n"),
        "a normal end with a report");
  check(negi >= 2, "a normal end with too few EGI records");
  // Every field of asterisks in a result file went through the writer's
  // account: the records as the file holds them give the same count and
  // first place, whichever path laid them.
  for (int k = 0; k < 2; ++k) {
    const result_file& f = k == 0 ? dif : coo;
    std::string now;
    check(get_file(f.name, now), "a result file missing after a normal end");
    nb::read_account seen;
    long line = 0;
    for (std::size_t at = 0; at + 2 <= now.size(); at = now.find("\r\n", at) + 2)
      nb::note_asterisks(seen, nb::record_format,
                         std::string_view(now).substr(at, now.find("\r\n", at) - at), ++line);
    const nb::mend_tally& want = nb::tally(seen, nb::mend::asterisks);
    const nb::mend_tally& got = nb::tally(merge_accounts[2 + k], nb::mend::asterisks);
    check(want.count == got.count && want.line == got.line && want.column == got.column &&
              want.field == got.field,
          "asterisks in a result file that its account does not hold");
  }
  check_result(dif, negi, status);
  check_result(coo, count_after(console, "Draped oxts recs output:"), status);
  return 0;
}
