// merge/check_run.cc: the check as a run of the program: the files through
// the platform seam, opened for reading only, and the findings on standard
// output.
#include <string>
#include <vector>

#include "merge/check.h"
#include "merge/run.h"
#include "textio/open_verdict.h"
#include "textio/report.h"
#include "textio/terminal_text.h"
#include "textio/unit.h"

namespace nb {

// An interrupt ends the read at once, even while a source that never
// pauses (a device, a line without end) keeps every read busy.
std::size_t pull_file(void* ctx, char* dst, std::size_t n) {
  auto& f = *static_cast<file_bytes*>(ctx);
  check_interrupt();
  if (f.error != 0) return 0;
  std::size_t got = 0;
  f.error = platform::read(f.h, dst, n, got);
  check_interrupt();  // a read that waited is cut short by one
  return f.error != 0 ? 0 : got;
}

void bind_dialogue_bytes(dialogue_bytes& d) {
  d.file = {find_unit(unit_input).handle};
  d.pull = &pull_file;
  d.ctx = &d.file;
  // A dialogue made from the command line is held whole in unit 5's buffer.
  const read_state& held = find_unit(unit_input).in;
  if (!held.source_done) return;
  d.made.rest = {held.buf.get() + held.begin, held.end - held.begin};
  d.pull = &pull_memory;
  d.ctx = &d.made;
}

namespace {

// The logs opened by this check, closed before the run ends.
struct opened_logs {
  file_bytes files[2];
  int count = 0;
};

log_source open_log(void* ctx, const std::string& name) {
  auto& opened = *static_cast<opened_logs*>(ctx);
  // The merge writes both result files in the working directory.
  constexpr const char* results[] = {coo_name, dif_name};
  const open_judgement j = judge_log(name.c_str(), results, true);
  log_source src;
  src.how = j.verdict;
  if (j.verdict == open_verdict::unreadable) {
    src.os_errno = j.os_errno;
    src.operation = platform::op.open;
  }
  if (j.verdict != open_verdict::fine) return src;
  file_bytes& f = opened.files[opened.count++];
  f.h = j.kept;
  src.id = platform::identity_of(f.h);
  src.result_file = j.result_file;
  src.fifo = j.info.fifo;
  src.pull = &pull_file;
  src.ctx = &f;
  src.read_error = &f.error;
  return src;
}

// What the result files will meet, asked of the platform without making,
// opening or locking anything for longer than the question takes.
results_view look_at_results() {
  results_view v;
  v.files[0] = {coo_name, unit_coo, judge_result(coo_name)};
  v.files[1] = {dif_name, unit_dif, judge_result(dif_name)};
  platform::handle guard = platform::no_handle;
  const int err = platform::lock_folder("", guard);
  v.folder_held = err == platform::lock_held_error;
  if (err == 0) platform::close(guard);
  look_at_result_ways(v);
  return v;
}

// A finding quotes the logs' own text: on a terminal their control
// characters show as escapes instead of acting on it.
void show(std::string_view line) {
  std::string record = " ";  // the console's line-control character
  unit& out = find_unit(unit_output);
  if (out.device == device_kind::terminal)
    put_escaped(line, [&record](std::string_view piece) { record += piece; });
  else
    record += line;
  write_record(out, record);
}

}  // namespace

check_outcome check_here(std::string_view dialogue_name, byte_source dialogue, void* dialogue_ctx,
                         const int* dialogue_error, int capacity, std::size_t first_block) {
  opened_logs opened;
  check_input in;
  in.dialogue_name = dialogue_name;
  in.dialogue = dialogue;
  in.dialogue_ctx = dialogue_ctx;
  in.dialogue_error = dialogue_error;
  in.open_log = &open_log;
  in.open_ctx = &opened;
  in.capacity = capacity;
  in.first_block = first_block;
  const results_view results = look_at_results();
  in.results = &results;
  set_interrupted_words("; the check was interrupted and shows no finding");
  check_outcome out = check_journey(in);
  check_interrupt();
  for (int k = 0; k < opened.count; ++k) platform::close(opened.files[k].h);
  return out;
}

void run_check(std::string_view dialogue_name, int capacity, check_format format, bool strict) {
  dialogue_bytes dialogue;
  bind_dialogue_bytes(dialogue);
  check_outcome out =
      check_here(dialogue_name, dialogue.pull, dialogue.ctx, &dialogue.file.error, capacity);
  out.strict = strict;
  if (format == check_format::json) {
    // Escaped throughout: nothing in it acts on a terminal.
    unit& console = find_unit(unit_output);
    for (const std::string& line : json_lines(out)) write_record(console, " " + line);
  } else {
    for (const std::string& line : out.found.lines()) show(line);
    show(out.summary);
  }
  raise_status(out.status());
  end_run();
}

}  // namespace nb
