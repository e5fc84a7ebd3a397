// merge/check.cc: the check of a dialogue and its two logs: the dialogue as
// the merge reads it, the logs as it opens them, and what the two logs make
// together.
#include "merge/check.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "merge/check_logs.h"
#include "merge/decisions.h"
#include "merge/dialogue_steps.h"
#include "merge/log_reader.h"
#include "merge/run.h"
#include "textio/free_in.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {

namespace {

constexpr double swap_factor = 2;  // see check_pair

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
  char egi_field[name_field];
  char oxts_field[name_field];
  long egi_line = 1, oxts_line = 2, param_line = 3;
  double par1 = 0, par2 = 0, tau = 0;  // as the merge's fresh context holds them
  std::int32_t altsel = 0;
};

std::string catalogue_text(error e, const error_detail& d, int unit) {
  char text[message_capacity];
  return std::string(text, compose_error_text(static_cast<int>(e), d, unit, text, sizeof text));
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string end_of_dialogue(const char* before) {
  return std::string("the dialogue ends ") + before + "; the merge stops with " +
         quoted(catalogue_text(error::end_of_file, {}, unit_input));
}

// The bytes of a dialogue saved by an editor in another form than plain
// text, and a dialogue that is a log given in its place: the merge's own
// judgement, in the words its failed run ends with. A dialogue in UTF-16
// fails the merge whatever its lines hold, and every later finding of its
// reading (a NUL byte where a value should be, a name no file has) only
// follows from that: its form is the one error, and the reading stops.
bool check_dialogue_form(findings& f, std::string_view first) {
  const dialogue_form form = judge_dialogue_form(first);
  if (form == dialogue_form::plain) return true;
  char text[512];
  const bool utf16 = form == dialogue_form::utf16;
  f.add(0, 1, 0, utf16 ? severity::error : severity::warning, finding_kind::dialogue_form,
        std::string(dialogue_form_text(form, first, text)));
  return !utf16;
}

// The dialogue's reading stopped at a line longer than the longest record,
// which the merge's read of unit 5 refuses for want of memory.
void add_line_too_long(findings& f, long line) {
  error_detail e;
  e.os_errno = platform::no_memory_error;
  e.operation = platform::op.read;
  f.add(0, line, 0, severity::error, finding_kind::dialogue_ends,
        "the line is longer than any record the merge reads; the merge stops with " +
            quoted(catalogue_text(error::system, e, unit_input)));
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
          end_of_dialogue((std::string("before the ") + what + " log's name").c_str()));
    return false;
  }
  line = in.line;
  if (line == 1 && !check_dialogue_form(f, *rec)) return false;
  fill_text(*rec, field, name_field);
  if (rec->size() > name_field && trim_trailing(rec->substr(name_field)).size() > 0)
    f.add(0, line, 0, severity::warning, finding_kind::name_cut,
          std::string("the ") + what + " log's name is " + std::to_string(rec->size()) +
              " characters long: the merge keeps only the first " + std::to_string(name_field) +
              ", " + quoted(trim_trailing({field, name_field})) +
              "; use a shorter name (a relative path, or a link)");
  return true;
}

// A parameter record that begins with the logical has left out the two
// values that are read and ignored.
void check_short_params(findings& f, long line, std::string_view record) {
  std::size_t k = record.find_first_not_of(" \t,");
  while (k < record.size() && record[k] == '.') ++k;
  if (k >= record.size()) return;
  const char c = record[k];
  if (c != 'T' && c != 't' && c != 'F' && c != 'f') return;
  f.add(0, line, 0, severity::warning, finding_kind::params_short,
        "the parameter record begins with the logical: it needs two numbers before it, which "
        "are read and ignored, e.g. \"0 0 T 2\"");
}

// The dialogue's reads of the merge on the check's byte source: each
// failure the merge would report is a finding, and the reads stop there.
struct check_dialogue {
  dialogue_lines& lines;
  findings& f;
  dialogue& d;

  bool name(char* field, int k) {
    const bool egi = k == 1;
    if (!read_name(lines, f, field, egi ? d.egi_line : d.oxts_line, egi ? "EGI" : "OXTS"))
      return false;
    d.param_line = lines.line + 1;
    return true;
  }
  bool params(std::span<const in_item> items) {
    const free_outcome o = parse_free({&dialogue_lines::next_of, &lines}, items);
    if (o.err != error::none) {
      error_detail e;
      e.text = o.text;
      e.record = o.record;
      e.column = o.column;
      f.add(0, lines.line, static_cast<long>(o.column), severity::error,
            finding_kind::dialogue_value, catalogue_text(o.err, e, unit_input));
      if (lines.line == d.param_line) check_short_params(f, lines.line, o.record);
      return false;
    }
    if (o.end_of_file && lines.s.out_of_memory) {
      add_line_too_long(f, lines.line + 1);
      return false;
    }
    if (o.end_of_file) {
      f.add(0, lines.line + 1, 0, severity::error, finding_kind::dialogue_ends,
            end_of_dialogue("before its parameter record is complete"));
      return false;
    }
    return true;
  }
};

dialogue read_dialogue(dialogue_lines& lines, findings& f) {
  dialogue d;
  check_dialogue in{lines, f, d};
  d.complete =
      read_dialogue_steps(in, {d.egi_field, d.oxts_field, &d.par1, &d.par2, &d.altsel, &d.tau});
  return d;
}

// A log named by the dialogue, as the merge opens it: its name, found on
// the dialogue's line or at the prompt; the source the check reads; its
// file index in the findings, or -1 when the merge could not read it.
struct named_log {
  const char* what = "";
  int unit = 0;
  bool found = false;  // the name is one the open takes, and the file exists
  bool named = false;  // the open has a name: from the line or the prompt
  std::string name;
  long line = 0;
  int file = -1;
  log_source src;
};

// The name from the prompt the open shows for a blank field: the lines
// after the parameter record, each taken or passed over as the prompt does.
bool name_at_prompt(dialogue_lines& lines, findings& f, named_log& log) {
  for (;;) {
    const auto rec = lines.next();
    if (!rec) {
      f.add(0, lines.line + 1, 0, severity::error, finding_kind::dialogue_ends,
            end_of_dialogue((std::string("while the merge asks for the ") + log.what +
                             " log's name at the console, as its name line is blank")
                                .c_str()));
      return false;
    }
    const std::string_view typed = rec->substr(0, std::min(rec->size(), max_name));
    if (!prompt_takes(typed)) continue;
    log.name = std::string(trim_trailing(typed));
    log.named = true;
    f.add(0, log.line, 0, severity::warning, finding_kind::name_blank,
          std::string("the ") + log.what +
              " log's name line is blank: the merge asks for the name at the console and "
              "takes line " +
              std::to_string(lines.line) + ", " + quoted(log.name) +
              "; give the name on this line");
    log.line = lines.line;
    return true;
  }
}

// The open of one log: the name, then whether the file exists. What its
// first read meets (a directory, a file that cannot be opened) waits for
// that read, as it does in the merge.
void open_named(const check_input& in, dialogue_lines& lines, findings& f, const char* field,
                named_log& log) {
  const std::string_view whole(field, name_field);
  auto fail = [&](finding_kind kind, const std::string& text) {
    f.add(0, log.line, 0, severity::error, kind, text);
  };
  switch (judge_name_field(whole)) {
    case name_verdict::ask:
      if (!name_at_prompt(lines, f, log)) return;
      break;
    case name_verdict::refused:
      fail(finding_kind::name_invalid,
           std::string("the ") + log.what + " log " + quoted(trim_trailing(whole)) +
               " is not a name the merge takes; it stops with " +
               quoted(catalogue_text(error::bad_file_name, {}, log.unit)));
      return;
    case name_verdict::name:
      log.name = std::string(trim_trailing(whole));
      log.named = true;
      break;
  }
  log.src = in.open_log(in.open_ctx, log.name);
  if (log.src.how == open_verdict::missing) {
    fail(finding_kind::log_missing,
         std::string("the ") + log.what + " log " + quoted(log.name) +
             " does not exist; the merge stops with " +
             quoted(catalogue_text(error::status_mismatch, {}, log.unit)));
    return;
  }
  log.found = true;
}

// Both logs opened: one that is a result file stops the merge before it
// reads either, in the order the merge compares them.
bool refuse_result_log(findings& f, const named_log& oxts, const named_log& egi) {
  for (std::string_view result : {std::string_view(coo_name), std::string_view(dif_name)}) {
    for (const named_log* log : {&oxts, &egi}) {
      if (!log->found || log->src.result_file == nullptr || log->src.result_file != result)
        continue;
      char text[message_capacity];
      f.add(0, log->line, 0, severity::error, finding_kind::log_is_result,
            std::string(log_is_result_text(log->what, log->name, result, text)) +
                ": the merge would overwrite the log with its results; move or rename the log "
                "first");
      return true;
    }
  }
  return false;
}

// The first read of a log: a directory or a file that cannot be opened
// stops the merge here. True when the log can be read.
bool activate(findings& f, named_log& log) {
  const std::string head = std::string("the ") + log.what + " log " + quoted(log.name);
  switch (log.src.how) {
    case open_verdict::missing:
    case open_verdict::read_only:
    case open_verdict::no_new_file:
      return false;
    case open_verdict::directory:
      f.add(0, log.line, 0, severity::error, finding_kind::log_unreadable,
            head + " is a directory; the merge stops with " +
                quoted(catalogue_text(error::directory, {}, log.unit)));
      return false;
    case open_verdict::unreadable: {
      error_detail d;
      d.os_errno = log.src.os_errno;
      d.operation = log.src.operation;
      f.add(0, log.line, 0, severity::error, finding_kind::log_unreadable,
            head + " cannot be read; the merge stops with " +
                quoted(catalogue_text(error::system, d, log.unit)));
      return false;
    }
    case open_verdict::fine:
      break;
  }
  log.file = f.add_file(log.name);
  return true;
}

// One file named as both logs. A FIFO gives its bytes once, and the merge
// stops before it reads either: neither is read here.
void check_same_file(findings& f, named_log& oxts, named_log& egi) {
  if (!oxts.src.fifo) {
    f.add(0, oxts.line, 0, severity::warning, finding_kind::same_file,
          "the OXTS log and the EGI log are the same file: the merge compares the file with "
          "itself; name the EGI log on line 1 and the OXTS log on line 2");
    return;
  }
  f.add(0, oxts.line, 0, severity::error, finding_kind::same_file,
        "the OXTS log and the EGI log are one FIFO, whose bytes can be read only once; the merge "
        "stops before it reads either; give each log its own file or FIFO");
  oxts.found = egi.found = false;
}

long draped_count(const oxts_facts& ox, const egi_facts& egi) {
  long n = 0;
  for (long k = 1; k <= ox.nox(); ++k)
    if (in_window(egi.tfirst, egi.tlast, ox.tox[static_cast<std::size_t>(k)])) ++n;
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
  const long nox = ox.nox();
  if (egi.accepted >= min_egi) {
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
  if (egi.accepted >= min_egi && d.tau > static_cast<double>(egi.accepted))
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

// The time constant in the EGI records it counts, and in seconds at the
// spacing of the records the merge accepts.
std::string tau_text(const check_reading& r) {
  if (!(r.tau > 0) || !(r.egi_spacing > 0)) return {};
  return "; the time constant of " + number_text(r.tau) + " EGI records is about " +
         fixed_text(r.tau * r.egi_spacing, 1) + " s at the EGI log's spacing of " +
         fixed_text(r.egi_spacing, 3) + " s";
}

// The one line that sums up a check.
std::string summary_text(const findings& f, const check_reading& r) {
  std::string s = "navblend --check: " + count_text(f.errors(), "error", "errors") + ", " +
                  count_text(f.warnings(), "warning", "warnings");
  if (!r.counted) return s;
  return s + "; the merge takes " + count_text(r.oxts_records, "OXTS record", "OXTS records") +
         " and " + count_text(r.egi_records, "EGI record", "EGI records") +
         " inside their span, and writes " +
         count_text(r.corrected, "corrected record", "corrected records") + tau_text(r);
}

// What the check read, as the merge would take it.
check_reading reading_of(const findings& f, const dialogue& d, const named_log& oxts,
                         const named_log& egi, const oxts_facts* ox, const egi_facts* eg) {
  check_reading r;
  r.params_read = d.complete;
  r.params_line = d.param_line;
  if (d.complete) {
    r.ignored[0] = d.par1;
    r.ignored[1] = d.par2;
    r.altitude_fourth = d.altsel != 0;
    r.tau = d.tau;
  }
  r.egi = {egi.named, egi.named ? egi.name : std::string(), egi.line};
  r.oxts = {oxts.named, oxts.named ? oxts.name : std::string(), oxts.line};
  if (ox != nullptr) {
    r.oxts_read = true;
    r.oxts_spacing = ox->spacing;
  }
  if (eg != nullptr) {
    r.egi_read = true;
    r.egi_spacing = eg->spacing;
  }
  if (f.errors() == 0 && ox != nullptr && eg != nullptr) {
    r.counted = true;
    r.oxts_records = ox->nox();
    r.egi_records = eg->accepted;
    r.corrected = draped_count(*ox, *eg);
  }
  return r;
}

}  // namespace

void check_result_files(findings& f, const results_view& v) {
  auto fail = [&f](const char* name, finding_kind kind, const std::string& text) {
    f.add(f.add_file(name), 0, 0, severity::error, kind, text);
  };
  // The merge's own words for what its open and writes meet.
  auto words = [](const open_judgement& j) {
    char text[512];
    return std::string(text, compose_verdict_words(j, "", text, sizeof text));
  };
  const char* first = v.files[0].name;
  if (v.folder_held)
    fail(first, finding_kind::result_place,
         std::string("another run is writing its results in this folder now; the merge stops "
                     "with \"navblend: another run is writing ") +
             first +
             " in this directory; nothing was written\"; wait for it, or run in another folder");
  // The folder is one cause: told once, at the first file it stops.
  for (const result_place& r : v.files)
    if (r.verdict.verdict == open_verdict::no_new_file) {
      fail(r.name, finding_kind::result_place, words(r.verdict));
      break;
    }
  for (const result_place& r : v.files) {
    if (r.verdict.verdict == open_verdict::directory)
      fail(r.name, finding_kind::result_place,
           "a directory has this name; the merge stops with " +
               quoted(catalogue_text(error::directory, {}, r.unit)) +
               "; move it away or run in another folder");
    if (r.verdict.verdict == open_verdict::read_only)
      fail(r.name, finding_kind::result_place, words(r.verdict));
  }
}

int check_outcome::status() const {
  const int s = found.status();
  return s == 1 && strict ? warned_status : s;
}

check_outcome check_journey(const check_input& in) {
  check_outcome out;
  findings& f = out.found;
  f.add_file(in.dialogue_name);
  dialogue_lines lines{{}, in.dialogue, in.dialogue_ctx, in.first_block};
  const dialogue d = read_dialogue(lines, f);
  if (in.dialogue_error != nullptr && *in.dialogue_error != 0) {
    error_detail e;
    e.os_errno = *in.dialogue_error;
    e.operation = platform::op.read;
    f.add(0, 1, 0, severity::error, finding_kind::dialogue_ends,
          "the dialogue cannot be read; the merge stops with " +
              quoted(catalogue_text(error::system, e, unit_input)));
  }
  named_log oxts, egi;
  oxts.what = "OXTS";
  oxts.unit = unit_oxts;
  oxts.line = d.oxts_line;
  egi.what = "EGI";
  egi.unit = unit_egi;
  egi.line = d.egi_line;
  oxts_facts ox;
  egi_facts eg;
  bool ox_read = false;
  if (d.complete) {
    // In the merge's order: the OXTS log first, then the EGI log, each
    // name from its line or from the prompt.
    open_named(in, lines, f, d.oxts_field, oxts);
    open_named(in, lines, f, d.egi_field, egi);
    // The EGI log's findings come first, as the dialogue names it first.
    if (egi.found && egi.src.how == open_verdict::fine) f.add_file(egi.name);
    if (oxts.found && egi.found && oxts.src.id.known && oxts.src.id == egi.src.id)
      check_same_file(f, oxts, egi);
    if (refuse_result_log(f, oxts, egi)) oxts.found = egi.found = false;
  }
  if (oxts.found && activate(f, oxts)) {
    log_reader r(oxts.src.pull, oxts.src.ctx, in.first_block);
    scan_oxts(r, {&f, oxts.file, unit_oxts, oxts.src.read_error}, in.capacity, ox);
    ox_read = true;
  }
  if (egi.found && activate(f, egi)) {
    log_reader r(egi.src.pull, egi.src.ctx, in.first_block);
    scan_egi(r, {&f, egi.file, unit_egi, egi.src.read_error}, in.capacity, d.altsel != 0,
             ox_read ? &ox : nullptr, eg);
  }
  if (ox_read && eg.loaded) check_pair(f, d, ox, eg);
  if (in.results != nullptr) check_result_files(f, *in.results);
  if (in.results != nullptr && oxts.found && egi.found) note_result_ways(f, *in.results);

  out.read = reading_of(f, d, oxts, egi, ox_read ? &ox : nullptr, eg.loaded ? &eg : nullptr);
  out.read.oxts_account = ox.account;
  out.read.egi_account = eg.account;
  out.summary = summary_text(f, out.read);
  return out;
}

}  // namespace nb
