// merge/check.cc: the check of a dialogue and its two logs: the dialogue as
// the merge reads it, the logs as it opens them, and what the two logs make
// together.
#include "merge/check.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "merge/check_logs.h"
#include "merge/log_reader.h"
#include "textio/free_in.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {

namespace {

constexpr std::size_t name_length = 72;  // a name field, as the merge reads it
constexpr double swap_factor = 2;        // see check_pair

// The dialogue's records, cut by the console's rules, with their lines.
struct dialogue_lines {
  read_state s;
  byte_source pull;
  void* ctx;
  std::size_t first_block;
  long line = 0;

  std::optional<std::string_view> next() {
    const auto rec = cut_record(s, true, pull, ctx, first_block);
    if (rec) ++line;
    return rec;
  }
  static std::optional<std::string_view> next_of(void* c) {
    return static_cast<dialogue_lines*>(c)->next();
  }
};

// What the dialogue gives the merge.
struct dialogue {
  bool complete = false;
  char egi_field[name_length];
  char oxts_field[name_length];
  long egi_line = 1, oxts_line = 2, param_line = 3;
  double par1 = 0, par2 = 0, tau = 0;  // as the merge's fresh context holds them
  std::int32_t altsel = 0;
};

std::string catalogue_text(error e, const error_detail& d, int unit) {
  char text[1024];
  return std::string(text, compose_error_text(static_cast<int>(e), d, unit, text, sizeof text));
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The dialogue's reading stopped at a line longer than the longest record,
// which the merge's read of unit 5 refuses for want of memory.
void add_line_too_long(findings& f, long line) {
  error_detail e;
  e.os_errno = platform::no_memory_error;
  e.operation = platform::op.read;
  f.add(0, line, 0, severity::error, finding_kind::dialogue_ends,
        "the line is longer than any record the merge reads; the merge stops with " +
            quoted(catalogue_text(error::system, e, 5)));
}

// One name line, as the merge's text read takes it: the first 72
// characters, padded with blanks.
bool read_name(dialogue_lines& in, findings& f, char* field, long& line, const char* what) {
  const auto rec = in.next();
  if (!rec && in.s.out_of_memory) {
    add_line_too_long(f, in.line + 1);
    return false;
  }
  if (!rec) {
    f.add(0, in.line + 1, 0, severity::error, finding_kind::dialogue_ends,
          std::string("the dialogue ends before the ") + what +
              " log's name; the merge stops with " +
              quoted(catalogue_text(error::end_of_file, {}, 5)));
    return false;
  }
  line = in.line;
  const std::size_t k = std::min(rec->size(), name_length);
  std::memcpy(field, rec->data(), k);
  std::memset(field + k, ' ', name_length - k);
  if (rec->size() > name_length && trim_trailing(rec->substr(name_length)).size() > 0)
    f.add(0, line, 0, severity::warning, finding_kind::name_cut,
          std::string("the ") + what + " log's name is " + std::to_string(rec->size()) +
              " characters long: the merge keeps only the first 72, " +
              quoted(trim_trailing({field, name_length})) +
              "; use a shorter name (a relative path, or a link)");
  return true;
}

dialogue read_dialogue(const check_input& in, findings& f) {
  dialogue d;
  dialogue_lines lines{{}, in.dialogue, in.dialogue_ctx, in.first_block};
  if (!read_name(lines, f, d.egi_field, d.egi_line, "EGI")) return d;
  if (!read_name(lines, f, d.oxts_field, d.oxts_line, "OXTS")) return d;
  d.param_line = lines.line + 1;
  const in_item params[] = {&d.par1, &d.par2, &d.altsel, &d.tau};
  const free_outcome o = parse_free({&dialogue_lines::next_of, &lines}, params);
  if (o.err != error::none) {
    error_detail e;
    e.text = o.text;
    e.record = o.record;
    e.column = o.column;
    f.add(0, lines.line, static_cast<long>(o.column), severity::error, finding_kind::dialogue_value,
          catalogue_text(o.err, e, 5));
    return d;
  }
  if (o.end_of_file && lines.s.out_of_memory) {
    add_line_too_long(f, lines.line + 1);
    return d;
  }
  if (o.end_of_file) {
    f.add(0, lines.line + 1, 0, severity::error, finding_kind::dialogue_ends,
          "the dialogue ends before its parameter record is complete; the merge stops with " +
              quoted(catalogue_text(error::end_of_file, {}, 5)));
    return d;
  }
  d.complete = true;
  return d;
}

// A log named by a dialogue line, opened as the merge opens it; its file
// index in f, or -1 when the merge could not read it.
struct named_log {
  int file = -1;
  log_source src;
};

named_log open_named(const check_input& in, findings& f, const char* field, long line, int unit,
                     const char* what) {
  named_log out;
  const std::string_view whole(field, name_length);
  const std::string_view name = trim_trailing(whole);
  const std::string log = std::string("the ") + what + " log ";
  auto fail = [&](finding_kind kind, const std::string& text) {
    f.add(0, line, 0, severity::error, kind, text);
  };
  if (name.empty()) {
    fail(finding_kind::name_blank, std::string("no ") + what +
                                       " log name on this line: the merge would ask for one at "
                                       "the console; give the name on this line");
    return out;
  }
  if (!name_field_valid(whole) || !name_usable(name)) {
    fail(finding_kind::name_invalid, log + quoted(name) +
                                         " is not a name the merge takes; it stops with " +
                                         quoted(catalogue_text(error::bad_file_name, {}, unit)));
    return out;
  }
  out.src = in.open_log(in.open_ctx, std::string(name));
  switch (out.src.how) {
    case log_source::state::missing:
      fail(finding_kind::log_missing, log + quoted(name) +
                                          " does not exist; the merge stops with " +
                                          quoted(catalogue_text(error::status_mismatch, {}, unit)));
      return out;
    case log_source::state::directory:
      fail(finding_kind::log_unreadable, log + quoted(name) +
                                             " is a directory; the merge stops with " +
                                             quoted(catalogue_text(error::directory, {}, unit)));
      return out;
    case log_source::state::unreadable: {
      error_detail d;
      d.os_errno = out.src.os_errno;
      d.operation = out.src.operation;
      fail(finding_kind::log_unreadable, log + quoted(name) +
                                             " cannot be read; the merge stops with " +
                                             quoted(catalogue_text(error::system, d, unit)));
      return out;
    }
    case log_source::state::readable:
      break;
  }
  if (out.src.result_file != nullptr) {
    fail(finding_kind::log_is_result,
         log + quoted(name) + " is " + out.src.result_file +
             ", a file the merge writes: it would overwrite the log with its results; move "
             "or rename the log first");
    return out;
  }
  out.file = f.add_file(name);
  return out;
}

// A log's reading stopped by its source, not by its end.
void check_source(findings& f, const named_log& log, const log_reader& r, int unit) {
  error_detail d;
  d.operation = platform::op.read;
  // A line that is too long stops the reading at that line, before its end
  // is known.
  long line = r.facts().last_line + 1;
  if (r.out_of_memory()) {
    d.os_errno = platform::no_memory_error;
    line = r.lines_read() + 1;
  } else if (log.src.read_error != nullptr && *log.src.read_error != 0) {
    d.os_errno = *log.src.read_error;
  } else {
    return;
  }
  f.add(log.file, line, 0, severity::error, finding_kind::log_unreadable,
        "the log cannot be read past here; the merge stops with " +
            quoted(catalogue_text(error::system, d, unit)));
}

// One file named as both logs. A FIFO gives its bytes once, and the merge
// stops before it reads either: neither is read here.
void check_same_file(findings& f, const dialogue& d, named_log& oxts, named_log& egi) {
  if (!oxts.src.fifo) {
    f.add(0, d.oxts_line, 0, severity::warning, finding_kind::same_file,
          "the OXTS log and the EGI log are the same file: the merge compares the file with "
          "itself; name the EGI log on line 1 and the OXTS log on line 2");
    return;
  }
  f.add(0, d.oxts_line, 0, severity::error, finding_kind::same_file,
        "the OXTS log and the EGI log are one FIFO, whose bytes can be read only once; the merge "
        "stops before it reads either; give each log its own file or FIFO");
  oxts.file = egi.file = -1;
}

long draped_count(const oxts_facts& ox, const egi_facts& egi) {
  long n = 0;
  for (double t : ox.tox)
    if (egi.tfirst <= t && t <= egi.tlast) ++n;
  return n;
}

// What the two logs and the time constant make together.
void check_pair(findings& f, const dialogue& d, const oxts_facts& ox, const egi_facts& egi) {
  // Twice as wide at least: two loggers of one rate differ a little either
  // way, swapped logs by the ratio of their rates.
  if (ox.spacing > 0 && egi.spacing > 0 && ox.spacing > swap_factor * egi.spacing)
    f.add(0, d.egi_line, 0, severity::warning, finding_kind::spacing_swapped,
          "the OXTS log's usual spacing (" + fixed_text(ox.spacing, 3) +
              " s) is more than twice the EGI log's (" + fixed_text(egi.spacing, 3) +
              " s): the merge interpolates the OXTS log at the EGI times and corrects every "
              "OXTS record, so the OXTS log is meant to be the finer one; were the two names "
              "swapped? Line 1 names the EGI log, line 2 the OXTS log");
  const auto nox = static_cast<long>(ox.tox.size());
  if (egi.accepted >= 2) {
    const long draped = draped_count(ox, egi);
    if (2 * draped < nox)
      f.add(0, d.egi_line, 0, severity::warning, finding_kind::little_overlap,
            "only " + std::to_string(draped) + " of the " + std::to_string(nox) +
                " OXTS records lie inside the EGI window " + number_text(egi.tfirst) + " to " +
                number_text(egi.tlast) +
                " h: the merge corrects and writes only those; check that both logs are of "
                "the same journey and day");
  }
  if (!d.complete) return;
  if (!(d.tau > 0)) {
    f.add(0, d.param_line, 0, severity::warning, finding_kind::tau_none,
          "the time constant " + number_text(d.tau) +
              " means no smoothing: each corrected record takes the raw difference at its "
              "time, so the result follows the EGI solution and its noise; give a positive "
              "time constant, counted in EGI records");
    return;
  }
  if (egi.accepted >= 2 && d.tau > static_cast<double>(egi.accepted))
    f.add(0, d.param_line, 0, severity::warning, finding_kind::tau_long,
          "the time constant " + number_text(d.tau) + " is longer than the " +
              std::to_string(egi.accepted) +
              " EGI records inside the OXTS span: the smoothed differences hardly move from "
              "their first values, so the EGI solution barely steers the trajectory; give a "
              "time constant well below " +
              std::to_string(egi.accepted));
}

std::string count_text(long n, const char* one, const char* many) {
  if (n == 0) return std::string("no ") + many;
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void check_result_files(findings& f, const results_view& v) {
  auto fail = [&f](const char* name, finding_kind kind, const std::string& text) {
    f.add(f.add_file(name), 0, 0, severity::error, kind, text);
  };
  const char* first = v.files[0].name;
  if (v.folder_held)
    fail(first, finding_kind::result_place,
         std::string("another run is writing its results in this folder now; the merge stops "
                     "with \"navblend: another run is writing ") +
             first +
             " in this directory; nothing was written\"; wait for it, or run in another folder");
  if (v.folder_error != 0) {
    char desc[256];
    fail(first, finding_kind::result_place,
         std::string("the working folder takes no new file (") +
             platform::describe(v.folder_error, desc, sizeof desc) +
             "): the merge writes each result file as a new file beside the old one and fails; "
             "run it in a folder you may write to");
  }
  for (const result_place& r : v.files) {
    if (r.directory)
      fail(r.name, finding_kind::result_place,
           "a directory has this name; the merge stops with " +
               quoted(catalogue_text(error::directory, {}, r.unit)) +
               "; move it away or run in another folder");
    if (r.read_only)
      fail(r.name, finding_kind::result_place,
           "the file is marked read-only: the merge keeps it as it is and fails with status 12; "
           "make it writable or move it away");
  }
}

check_outcome check_journey(const check_input& in) {
  check_outcome out;
  findings& f = out.found;
  f.add_file(in.dialogue_name);
  const dialogue d = read_dialogue(in, f);
  if (in.dialogue_error != nullptr && *in.dialogue_error != 0) {
    error_detail e;
    e.os_errno = *in.dialogue_error;
    e.operation = platform::op.read;
    f.add(0, 1, 0, severity::error, finding_kind::dialogue_ends,
          "the dialogue cannot be read; the merge stops with " +
              quoted(catalogue_text(error::system, e, 5)));
  }
  named_log oxts, egi;
  oxts_facts ox;
  egi_facts eg;
  bool ox_read = false;
  if (d.complete) {
    // In the merge's order: the OXTS log first, then the EGI log. Their
    // findings show the EGI log first, as the dialogue names them.
    f.add_file(trim_trailing({d.egi_field, name_length}));
    oxts = open_named(in, f, d.oxts_field, d.oxts_line, 10, "OXTS");
    egi = open_named(in, f, d.egi_field, d.egi_line, 11, "EGI");
    if (oxts.file >= 0 && egi.file >= 0 && oxts.src.id.known && oxts.src.id == egi.src.id)
      check_same_file(f, d, oxts, egi);
  }
  if (oxts.file >= 0) {
    log_reader r(oxts.src.pull, oxts.src.ctx, in.first_block);
    scan_oxts(r, {&f, oxts.file, 10}, in.capacity, ox);
    check_source(f, oxts, r, 10);
    ox_read = true;
  }
  if (egi.file >= 0) {
    log_reader r(egi.src.pull, egi.src.ctx, in.first_block);
    scan_egi(r, {&f, egi.file, 11}, in.capacity, d.altsel != 0, ox_read ? &ox : nullptr, eg);
    check_source(f, egi, r, 11);
  }
  if (ox_read && eg.loaded) check_pair(f, d, ox, eg);
  if (in.results != nullptr) check_result_files(f, *in.results);

  out.summary = "navblend --check: " + count_text(f.errors(), "error", "errors") + ", " +
                count_text(f.warnings(), "warning", "warnings");
  if (f.errors() == 0 && ox_read && eg.loaded)
    out.summary += "; the merge takes " +
                   count_text(static_cast<long>(ox.tox.size()), "OXTS record", "OXTS records") +
                   " and " + count_text(eg.accepted, "EGI record", "EGI records") +
                   " inside their span, and writes " +
                   count_text(draped_count(ox, eg), "corrected record", "corrected records");
  return out;
}

}  // namespace nb
