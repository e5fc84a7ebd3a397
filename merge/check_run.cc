// merge/check_run.cc: the check as a run of the program: the files through
// the platform seam, opened for reading only, and the findings on standard
// output.
#include <string>
#include <vector>

#include "merge/check.h"
#include "merge/run.h"
#include "textio/report.h"
#include "textio/terminal_text.h"
#include "textio/unit.h"

namespace nb {

namespace {

// A file read from start to end; a failed read ends its bytes and is kept.
struct file_bytes {
  platform::handle h = platform::no_handle;
  int error = 0;
};

// An interrupt ends the check at once, even while a source that never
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

// The logs opened by this check, closed before the run ends.
struct opened_logs {
  file_bytes files[2];
  int count = 0;
};

// The result file this identity belongs to, if any: the merge writes both
// in the working directory.
const char* result_file_of(const platform::file_id& id) {
  for (const char* name : {coo_name, dif_name}) {
    platform::file_info info;
    if (platform::query_name(name, info) == 0 && info.exists && info.id.known && id.known &&
        info.id == id)
      return name;
  }
  return nullptr;
}

log_source open_log(void* ctx, const std::string& name) {
  auto& opened = *static_cast<opened_logs*>(ctx);
  log_source src;
  platform::file_info info;
  // As the merge's open: a lookup that fails counts as a missing file.
  platform::query_name(name.c_str(), info);
  if (!info.exists) {
    src.how = log_source::state::missing;
    return src;
  }
  if (info.directory) {
    src.how = log_source::state::directory;
    return src;
  }
  file_bytes& f = opened.files[opened.count];
  if (int err = platform::open_existing(name.c_str(), platform::access::read, f.h)) {
    src.how = log_source::state::unreadable;
    src.os_errno = err;
    src.operation = platform::op.open;
    return src;
  }
  ++opened.count;
  src.id = platform::identity_of(f.h);
  src.result_file = result_file_of(src.id);
  src.fifo = info.fifo;
  src.pull = &pull_file;
  src.ctx = &f;
  src.read_error = &f.error;
  return src;
}

// What the result files will meet, asked of the platform without making,
// opening or locking anything for longer than the question takes.
results_view look_at_results() {
  results_view v;
  const result_place places[2] = {{coo_name, unit_coo}, {dif_name, unit_dif}};
  for (int k = 0; k < 2; ++k) {
    result_place& r = v.files[k];
    r = places[k];
    platform::file_info info;
    platform::query_name(r.name, info);
    r.directory = info.exists && info.directory;
    r.read_only = info.exists && info.regular && !info.writable;
  }
  v.folder_error = platform::folder_writable("");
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

void run_check(std::string_view dialogue_name, int capacity, check_format format) {
  file_bytes dialogue{find_unit(unit_input).handle};
  byte_source source = &pull_file;
  void* ctx = &dialogue;
  // A dialogue made from the command line is held whole in unit 5's buffer.
  const read_state& held = find_unit(unit_input).in;
  memory_bytes made;
  if (held.source_done) {
    made.rest = {held.buf.get() + held.begin, held.end - held.begin};
    source = &pull_memory;
    ctx = &made;
  }
  const check_outcome out = check_here(dialogue_name, source, ctx, &dialogue.error, capacity);
  if (format == check_format::json) {
    // Escaped throughout: nothing in it acts on a terminal.
    unit& console = find_unit(unit_output);
    for (const std::string& line : json_lines(out)) write_record(console, " " + line);
  } else {
    for (const std::string& line : out.found.lines()) show(line);
    show(out.summary);
  }
  raise_status(out.found.status());
  end_run();
}

}  // namespace nb
