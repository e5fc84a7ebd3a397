// textio/unit.cc: the unit table, named files from their open to their close.
#include "textio/unit.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <span>

#include "textio/console.h"
#include "textio/decimal.h"
#include "textio/report.h"

namespace nb {

namespace {

// Slots in the unit table: the seven units of a run and one to spare.
constexpr std::size_t max_units = 8;
unit table[max_units];

void bind_standard(int number, unit_kind kind, int stream) {
  unit& u = find_unit(number);
  u.kind = kind;
  u.state = unit_state::active;
  // A closed standard stream leaves the unit without one: each transfer on
  // it fails as it should.
  u.handle = platform::standard_stream(stream);
  if (u.handle != platform::no_handle) u.device = platform::device_of(u.handle);
}

// Opens a named file for its writes: read-write (read-only when the file is
// marked read-only), then read-only, then write-only. A stream (a FIFO, a
// device) is opened for writing only: read-write would make the run its own
// reader. 0 with h set, or the first refusal; write_refused keeps why
// read-write was refused when a lesser access was had.
int open_for_writes(unit& u, platform::handle& h) {
  using platform::access;
  const bool marked_read_only = u.existed && !u.writable;
  const access modes[3] = {marked_read_only ? access::read : access::read_write, access::read,
                           access::write};
  const access* first = u.stream ? modes + 2 : modes;
  int first_error = 0;
  for (const access* m = first; m != modes + 3; ++m) {
    const int err = platform::open_existing(u.name, *m, h);
    if (err == 0) {
      if (*m != access::read_write && !marked_read_only) u.write_refused = first_error;
      return 0;
    }
    if (first_error == 0) first_error = err;
  }
  return first_error;
}

// The working folder's guard, taken by the first result file's open and
// held until the process ends: a second run in the folder stops before it
// makes or changes a file, whatever was done to the files meanwhile.
platform::handle folder_guard = platform::no_handle;
bool folder_tried = false;

void guard_folder(const unit& u) {
  if (folder_tried) return;
  folder_tried = true;
  const int err = platform::lock_folder("", folder_guard);
  if (err == platform::lock_held_error)
    stop_run(
        {"navblend: another run is writing ", u.name, " in this directory; nothing was written"});
  // Any other refusal (a file system without locks) leaves the folder
  // unguarded, as every run was before.
}

// The folder part of a path, with its separator ("" for none), and the rest.
std::size_t leaf_at(std::string_view path) {
  const std::size_t k = path.find_last_of("/\\");
  return k == std::string_view::npos ? 0 : k + 1;
}

// "FOLDER/.LEAF.IDmark.new" for the target FOLDER/LEAF into out: hidden
// from a plain listing, and telling whoever sees it what it is and which
// run made it (ID: the process id). False when it does not fit.
bool name_beside(const unit& u, std::string_view mark, char* out, std::size_t size) {
  const std::string_view target = u.target;
  char pid[24];
  const char* pid_end = std::to_chars(pid, pid + sizeof pid, platform::process_id()).ptr;
  const std::size_t at = leaf_at(target);
  const std::string_view parts[] = {target.substr(0, at),
                                    ".",
                                    target.substr(at),
                                    ".",
                                    std::string_view(pid, static_cast<std::size_t>(pid_end - pid)),
                                    mark,
                                    ".new"};
  std::size_t length = 1;
  for (std::string_view part : parts) length += part.size();
  if (length > size) return false;
  for (std::string_view part : parts) {
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
  *out = '\0';
  return true;
}

// The new file's name: ".LEAF.PID.new", or ".LEAF.PID-K.new" after K names
// taken by live runs elsewhere.
bool name_fresh(unit& u, int attempt) {
  char mark[24] = "";
  if (attempt > 0) {
    mark[0] = '-';
    *std::to_chars(mark + 1, mark + sizeof mark - 1, attempt).ptr = '\0';
  }
  return name_beside(u, mark, u.fresh, sizeof u.fresh);
}

// A new file of another run: ".LEAF.ID.new", ID being a process id and
// what follows it (a dash, digits or letters).
// Whether it is left over is for its lock to tell, not for the id: a live
// run holds its new files, whatever process id it has here (another PID
// namespace) and whoever has that id now.
struct left_overs {
  std::string_view folder, leaf;
};

bool made_by_a_run(std::string_view id) {
  if (id.empty() || id.front() < '0' || id.front() > '9') return false;
  for (char c : id)
    if ((c < '0' || c > '9') && (c < 'a' || c > 'z') && c != '-') return false;
  return true;
}

void remove_if_left_over(void* ctx, const char* entry) {
  const auto& l = *static_cast<const left_overs*>(ctx);
  std::string_view name = entry;
  if (name.size() <= l.leaf.size() + 6 || name[0] != '.' || !name.ends_with(".new")) return;
  name.remove_prefix(1);
  if (!name.starts_with(l.leaf) || name[l.leaf.size()] != '.') return;
  name.remove_prefix(l.leaf.size() + 1);
  name.remove_suffix(4);
  if (!made_by_a_run(name)) return;
  char path[platform::max_path + 2 * max_name];
  if (l.folder.size() + std::strlen(entry) + 1 > sizeof path) return;
  std::memcpy(path, l.folder.data(), l.folder.size());
  std::memcpy(path + l.folder.size(), entry, std::strlen(entry) + 1);
  platform::remove_unheld(path);
}

void remove_left_overs(const unit& u) {
  const std::string_view target = u.target;
  const std::size_t at = leaf_at(target);
  char folder[platform::max_path];
  std::memcpy(folder, target.data(), at);
  folder[at] = '\0';
  left_overs l{target.substr(0, at), target.substr(at)};
  platform::list_folder(folder, &remove_if_left_over, &l);
}

// A result file written in place (or one marked read-only, which is never
// replaced): opened now as its bits allow, so that its records go to the
// file the name reached at the open. One marked read-only fails every block
// written to it and keeps what it held. One that cannot be opened now waits
// for the first transfer, which reports why.
void hold_old(unit& u) {
  platform::handle h = platform::no_handle;
  if (open_for_writes(u, h) == 0) u.handle = h;
}

// The new file beside the target, made exclusively and held. A name taken
// by a live run elsewhere (its lock kept it from the sweep) gives way to the
// next. False when the old file's owner cannot be given to it: the caller
// writes the old file in place.
bool make_fresh(unit& u, std::source_location where) {
  remove_left_overs(u);
  const char* failed = platform::op.create;
  int err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!name_fresh(u, attempt))
      report_system(platform::name_too_long_error, platform::op.create, u, where);
    err = platform::create_new(u.fresh, u.existed ? &u.found : nullptr, u.target, u.handle, failed);
    if (err != platform::exists_error) break;
  }
  if (err == 0) {
    u.replacing = true;
    return true;
  }
  u.fresh[0] = '\0';
  if (u.existed && failed == platform::op.owner) {
    u.in_place = platform::keep::owner;
    return false;
  }
  report_system(err, failed, u, where);
}

// A regular result file (or a missing one) is replaced whole at the end of
// the run: its records go into a new file beside it, made now. Through a
// symbolic link the new file goes beside the link's target, so that the
// link stays. Where the rename would lose what the old file carries, it is
// written in place, as it was before new files were made.
void prepare_result(unit& u, std::source_location where) {
  if (int err = platform::link_target(u.name, u.target, sizeof u.target))
    report_system(err, platform::op.link, u, where);
  if (u.existed) u.in_place = platform::rename_would_lose(u.target, u.found);
  if (u.in_place == platform::keep::none && make_fresh(u, where)) return;
  hold_old(u);
}

// Opens a connected named file at its first transfer. A read needs only
// reading (the logs are never written, and a log that forbids writing must
// still be read); a write opens as open_for_writes does, unless the open
// holds the file already.
void activate(unit& u, bool for_write, std::source_location where) {
  // A file opened at the open stays the one written, whatever happens to
  // its name meanwhile; a replacement without its new file writes nothing.
  platform::handle h = u.handle;
  const bool held = h != platform::no_handle;
  if (h == platform::no_handle && !u.replacing) {
    const int err = for_write ? open_for_writes(u, h)
                              : platform::open_existing(u.name, platform::access::read, h);
    if (err != 0) report_system(err, platform::op.open, u, where);
  }
  // A result file held since its open is the regular file it was made or
  // found as.
  const bool regular = held && u.output && (u.replacing || u.found.regular);
  u.device = h == platform::no_handle ? device_kind::none
             : regular                ? device_kind::regular
                                      : platform::device_of(h);
  if (u.device == device_kind::directory) {
    platform::close(h);
    report_error(error::directory, {}, u, where);
  }
  u.handle = h;
  u.state = unit_state::active;
  u.used = 0;
  u.position = 0;
  u.writeback_from = 0;
}

// Moves whole_end to the last record end among the first n bytes of the
// block, which start at file offset `start`. The records of this program
// hold no LF, so the LF of each CR LF marks where a record ends.
void note_whole_records(unit& u, std::int64_t start, std::size_t n) {
  for (std::size_t k = n; k > 0; --k)
    if (u.block[k - 1] == '\n') {
      u.whole_end = start + static_cast<std::int64_t>(k);
      return;
    }
}

// Sets a new result file's bytes written since the last start off for the
// disk once at least `gathered` of them wait, so that the disk takes them
// while the run computes and the sync at the end waits for the tail alone.
// Nothing is reported here: what the start lost is the sync's to report.
// Only whole blocks have been written, so no page goes twice. The reference
// build leaves all of it to the sync.
void hand_to_disk(unit& u, std::int64_t gathered) {
  const std::int64_t n = u.position - u.writeback_from;
  if (reference_io || u.fresh[0] == '\0' || n == 0 || n < gathered) return;
  const int err = platform::start_writeback(u.handle, u.writeback_from, n);
  if (u.writeback_error == 0) u.writeback_error = err;
  u.writeback_from = u.position;
}

// A named file's block: written whole, or the error. A file opened
// read-only after read-write was refused fails its first write for want of
// access: the refusal says why.
int flush_file_block(unit& u) {
  const int err = flush_block(u);
  if (err == 0) hand_to_disk(u, writeback_step);
  return err != 0 && u.write_refused != 0 ? u.write_refused : err;
}

// Appends s to the block; flush_now writes the block out first.
void put_file_bytes(unit& u, std::string_view s, std::source_location where,
                    bool flush_now = false) {
  if (int err = flush_now ? flush_file_block(u) : put_block(u, s, flush_file_block)) {
    u.broken = true;
    report_system(err, platform::op.write, u, where);
  }
}

// After a named file's record and its CR LF went into the block.
void note_file_record(unit& u) {
  u.last_was_write = true;
  u.last_write_end = u.position + static_cast<std::int64_t>(u.used);
}

void write_file_record(unit& u, std::string_view record, std::source_location where) {
  if (u.state == unit_state::connected) activate(u, true, where);
  // A stream's reader takes each block as it comes: a block that ends with
  // a whole record leaves it whole records whenever the run stops.
  if (u.device != device_kind::regular && u.used > 0 && record.size() + 2 > block_size - u.used)
    put_file_bytes(u, {}, where, true);
  put_file_bytes(u, record, where);
  put_file_bytes(u, "\r\n", where);
  note_file_record(u);
}

// A failure of a named file's end: reported, and the file counts as failed.
void end_failure(unit& u, const char* operation, int err) {
  u.failed = true;
  report_end_failure(u, operation, err);
}

// Cuts a file that held more than this run wrote, so it ends with the last
// record's line end. A file without write permission bits is left as it is.
void cut_at_last_write(unit& u) {
  if (!u.last_was_write || u.device != device_kind::regular) return;
  std::int64_t size = 0;
  bool writable = false;
  if (int err = platform::size_of(u.handle, size, writable)) {
    end_failure(u, platform::op.query, err);
    return;
  }
  if (!writable || size <= u.last_write_end) return;
  if (int err = platform::truncate(u.handle, u.last_write_end))
    end_failure(u, platform::op.truncate, err);
}

// After a failed block write: a record cut short would read as a record
// with other values, so the file ends with the last record that reached it
// whole. A file this run never wrote to keeps what it held.
void cut_to_whole_records(unit& u) {
  if (u.device != device_kind::regular || u.position == 0) return;
  if (int err = platform::truncate(u.handle, u.whole_end))
    end_failure(u, platform::op.truncate, err);
}

// Whether the end syncs the file: a new file that may take the name, and a
// file written in place that this run's bytes reached.
bool syncs_at_end(const unit& u) {
  if (u.fresh[0] != '\0') return u.kept > 0 || !u.existed;
  return u.output && u.device == device_kind::regular && u.position > 0 && !u.broken;
}

// The first half of a named file's end: its last block, the cut, the sync
// and the close. Its name is settled once every file is this far.
void finish_named(unit& u) {
  if (u.state != unit_state::active) {
    // Only connected: no record; a file held for writing lets go.
    if (u.handle != platform::no_handle) platform::close(u.handle);
    u.handle = platform::no_handle;
    // A reader waiting at a result stream the run never wrote would wait
    // for ever: it gets the end of the data.
    if (u.state == unit_state::connected && u.output && u.stream)
      if (int err = platform::release_stream(u.name)) end_failure(u, platform::op.open, err);
    return;
  }
  if (!u.broken) {
    if (int err = flush_file_block(u)) {
      end_failure(u, platform::op.write, err);
      u.broken = true;
    }
  }
  if (u.broken)
    cut_to_whole_records(u);
  else
    cut_at_last_write(u);
  // What the file holds now: after a failure, the records that reached it
  // whole (none when no block reached it).
  u.kept = !u.broken ? u.last_write_end : u.position == 0 ? 0 : u.whole_end;
  // On disk before the name shows it: a crash after the rename must not
  // leave a file whose blocks never arrived, and a file whose sync fails
  // never takes the name. Bytes lost on their way out earlier fail the sync
  // as they would have failed it here: their error comes first, as it came
  // first in the file.
  if (syncs_at_end(u)) {
    const int err = platform::sync_file(u.handle);
    const int lost = u.writeback_error != 0 ? u.writeback_error : err;
    if (lost != 0) {
      end_failure(u, platform::op.sync, lost);
      u.lost = true;
    }
  }
  if (u.handle != platform::no_handle)
    if (int err = platform::close(u.handle)) end_failure(u, platform::op.close, err);
  u.handle = platform::no_handle;
}

// A regular result file: replaced by a new file, or written in place.
bool is_result_file(const unit& u) {
  return u.kind == unit_kind::named_file && u.output &&
         (u.replacing || (u.existed && u.found.regular));
}

// Whose records a result file holds once the run has ended.
enum class holds : std::uint8_t { nothing, previous, this_run };

// Whether the new file takes the name: not when the run keeps the previous
// files, not when it keeps no record of this run (kept bytes) and the old
// file existed, and not when its sync failed (lost). Blocks that never
// reached the disk may read as holes once the system has dropped them, so
// such a file takes no name: an old file stays as it was, a missing one
// stays missing.
bool takes_name(const unit& u, bool keep_previous) {
  return !keep_previous && !u.lost && (u.kept > 0 || !u.existed);
}

// The new files' renames. Where old files exist, all of them or none: the
// old file of each but the last gets a second name first, so that when a
// rename fails the ones before it are put back. Without old files, the
// renames done stay. Returns how many of the new files hold their names
// now (first in takers); the others are removed, and nothing of the run is
// left beside the result files. Where the file system gives no second
// name, a rename that fails leaves the ones before it done.
std::size_t rename_together(std::span<unit*> takers, bool old_files) {
  char backup[max_units][platform::max_path];
  bool backed[max_units] = {};
  for (std::size_t k = 0; old_files && k + 1 < takers.size(); ++k) {
    unit& u = *takers[k];
    backed[k] = u.existed && name_beside(u, "-old", backup[k], sizeof backup[k]) &&
                platform::link_file(u.target, backup[k]) == 0;
  }
  std::size_t done = 0;
  int err = 0;
  while (done < takers.size() &&
         (err = platform::replace_file(takers[done]->fresh, takers[done]->target)) == 0)
    ++done;
  std::size_t held = done;
  if (done < takers.size()) {
    end_failure(*takers[done], platform::op.rename, err);
    if (old_files) held = 0;
    for (std::size_t k = 0; old_files && k < done; ++k) {
      unit& u = *takers[k];
      const bool undone = backed[k]    ? platform::replace_file(backup[k], u.target) == 0
                          : !u.existed ? platform::remove_file(u.target) == 0
                                       : false;
      if (undone) backed[k] = false;
      // One that cannot be put back holds this run's records: counted first.
      if (!undone) std::swap(takers[held++], takers[k]);
    }
    for (std::size_t k = done; k < takers.size(); ++k) platform::remove_file(takers[k]->fresh);
  }
  for (std::size_t k = 0; k + 1 < takers.size(); ++k)
    if (backed[k]) platform::remove_file(backup[k]);
  for (unit* u : takers) u->fresh[0] = '\0';
  return held;
}

// The folder of each file renamed into place, once: the renames are
// durable when the run ends.
void sync_folders(std::span<unit* const> renamed) {
  for (std::size_t k = 0; k < renamed.size(); ++k) {
    const std::string_view target = renamed[k]->target;
    const std::string_view folder = target.substr(0, leaf_at(target));
    bool done = false;
    for (std::size_t j = 0; j < k; ++j) {
      const std::string_view other = renamed[j]->target;
      done |= other.substr(0, leaf_at(other)) == folder;
    }
    if (done) continue;
    char dir[platform::max_path];
    std::memcpy(dir, folder.data(), folder.size());
    dir[folder.size()] = '\0';
    const char* failed = platform::op.sync;
    if (int err = platform::sync_folder(dir, failed)) end_failure(*renamed[k], failed, err);
  }
}

// The lines that say what the end left: the previous files kept, and
// result files of two runs.
void tell_what_is_left(std::span<unit* const> results, std::span<unit* const> renamed,
                       bool kept_previous) {
  std::string_view kept[max_units], not_made[max_units], older[max_units], newer[max_units];
  std::size_t kept_n = 0, not_made_n = 0, older_n = 0, newer_n = 0;
  for (unit* r : results) {
    const unit& u = *r;
    bool now = !u.replacing && (u.position > 0 || u.last_was_write);
    for (unit* n : renamed) now |= n == r;
    if (now) newer[newer_n++] = u.name;
    if (!now && u.existed) older[older_n++] = u.name;
    if (!kept_previous || !u.replacing) continue;
    if (u.existed && !now) kept[kept_n++] = u.name;
    if (!u.existed) not_made[not_made_n++] = u.name;
  }
  if (kept_previous && kept_n + not_made_n > 0)
    tell_previous_kept({kept, kept_n}, {not_made, not_made_n});
  if (older_n > 0 && newer_n > 0) tell_two_runs({older, older_n}, {newer, newer_n});
}

// The second half of the end: every result file's name settled together,
// once all of them are written, synced and closed. A run that failed a
// result file's write or was interrupted keeps the previous files where
// there are any, so that the pair is never one of two runs; without any,
// the whole records written stay.
void settle_results() {
  unit* results[max_units];
  std::size_t n = 0;
  bool failed = run_interrupted(), previous = false;
  // In the order the files were closed.
  for (int number = 1; number <= 100; ++number)
    for (unit& u : table)
      if ((number < 100 ? u.number == number : u.number >= 100) && is_result_file(u)) {
        results[n++] = &u;
        failed |= u.failed || u.broken;
        previous |= u.replacing && u.existed;
      }
  const bool keep_previous = failed && previous;
  unit* takers[max_units];
  std::size_t takers_n = 0;
  for (std::size_t k = 0; k < n; ++k) {
    unit& u = *results[k];
    if (u.fresh[0] == '\0') continue;
    if (takes_name(u, keep_previous)) {
      takers[takers_n++] = &u;
      continue;
    }
    platform::remove_file(u.fresh);
    u.fresh[0] = '\0';
  }
  const std::size_t renamed = rename_together({takers, takers_n}, previous);
  sync_folders({takers, renamed});
  tell_what_is_left({results, n}, {takers, renamed}, keep_previous || renamed < takers_n);
}

}  // namespace

void start_run() {
  if (!platform::set_float_environment())
    internal_fault("the floating-point environment cannot be set");
  platform::report_write_failures_as_errors();
  platform::catch_interrupts();
  platform::keep_awake();
  // In descriptor order, so that a closed one is taken again by its own
  // placeholder.
  bind_standard(unit_input, unit_kind::std_input, 0);
  bind_standard(unit_output, unit_kind::std_output, 1);
  bind_standard(unit_error, unit_kind::std_error, 2);
}

unit& find_unit(int number) {
  // A free slot has number -1: no unit may take it.
  if (number < 0) internal_fault("a negative unit number");
  for (unit& u : table)
    if (u.number == number) return u;
  // Slots fill in order of first use, which the end of the run relies on.
  for (unit& u : table)
    if (u.number < 0) {
      u.number = number;
      return u;
    }
  internal_fault("more units than the unit table holds");
}

void reset_units() {
  for (unit& u : table) u = unit{};
  if (folder_guard != platform::no_handle) platform::close(folder_guard);
  folder_guard = platform::no_handle;
  folder_tried = false;
  reset_run_status();
}

bool name_field_valid(std::string_view field) {
  for (std::size_t k = 0; k < field.size(); ++k) {
    if (field[k] != '/' && field[k] != '\\') continue;
    if (k + 1 == field.size()) return false;
    if (field[k + 1] == '/') return false;
    if (k > 0 && field[k - 1] == ' ') return false;
  }
  return true;
}

std::string_view trim_trailing(std::string_view field) {
  std::size_t end = field.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : field.substr(0, end + 1);
}

bool name_usable(std::string_view trimmed) {
  return trimmed.size() <= max_name && trimmed.find('\0') == std::string_view::npos;
}

name_verdict judge_name_field(std::string_view field) {
  const std::string_view name = trim_trailing(field);
  if (name.empty()) return name_verdict::ask;
  if (!name_field_valid(field) || !name_usable(name)) return name_verdict::refused;
  return name_verdict::name;
}

bool prompt_takes(std::string_view typed) { return judge_name_field(typed) == name_verdict::name; }

void open_unit(int number, std::string_view name_field, open_status status,
               std::source_location where) {
  unit& u = find_unit(number);
  if (u.state != unit_state::not_connected) internal_fault("a unit opened twice");
  char typed[max_name];
  std::string_view name = trim_trailing(name_field);
  switch (judge_name_field(name_field)) {
    case name_verdict::ask:
      name = trim_trailing(prompt_for_name(number, typed, where));
      break;
    case name_verdict::refused:
      report_error(error::bad_file_name, {}, u, where);
    case name_verdict::name:
      break;
  }
  std::memcpy(u.name, name.data(), name.size());
  u.name[name.size()] = '\0';
  u.kind = unit_kind::named_file;
  if (status == open_status::unknown) guard_folder(u);
  platform::file_info info;
  // A lookup that fails for another reason than a missing name counts as
  // missing here; the first transfer then reports the platform's error.
  platform::query_name(u.name, info);
  if (info.exists) {
    u.existed = true;
    u.writable = info.writable;
    u.stream = !info.regular && !info.directory;
    u.id = info.id;
    u.found = info;
  } else if (status == open_status::old) {
    report_error(error::status_mismatch, {}, u, where);
  }
  u.state = unit_state::connected;
  u.output = status == open_status::unknown;
  // A stream or a directory waits for its first transfer.
  if (status != open_status::unknown || (info.exists && !info.regular)) return;
  if (info.exists && !info.writable)
    hold_old(u);
  else
    prepare_result(u, where);
}

bool same_file(const unit& u, const char* name) {
  platform::file_info info;
  if (!u.id.known || platform::query_name(name, info) != 0 || !info.exists) return false;
  return info.id == u.id;
}

std::size_t read_bytes(unit& u, char* dst, std::size_t n, std::source_location where) {
  if (u.kind == unit_kind::named_file && u.state == unit_state::connected)
    activate(u, false, where);
  if (u.state != unit_state::active) internal_fault("a read from a unit never opened");
  std::size_t got = 0;
  if (int err = platform::read(u.handle, dst, n, got))
    report_system(err, platform::op.read, u, where);
  return got;
}

void write_record(unit& u, std::string_view record, std::source_location where) {
  if (run_ending()) internal_fault("a record written while the run ends");
  check_interrupt();
  switch (u.kind) {
    case unit_kind::named_file:
      if (u.state == unit_state::not_connected)
        internal_fault("a record written to a unit never opened");
      write_file_record(u, record, where);
      return;
    case unit_kind::std_output:
      write_console_record(u, record, where);
      return;
    case unit_kind::std_error:
      write_error_record(u, record, where);
      return;
    case unit_kind::std_input:
      break;
  }
  internal_fault("a record written to standard input");
}

int put_block(unit& u, std::string_view s, int (*flush)(unit&)) {
  while (s.size() > block_size - u.used) {  // rare: s does not fit
    const std::size_t room = block_size - u.used;
    std::memcpy(u.block + u.used, s.data(), room);
    u.used = block_size;
    if (int err = flush(u)) return err;
    s.remove_prefix(room);
  }
  std::memcpy(u.block + u.used, s.data(), s.size());
  u.used += s.size();
  return 0;
}

int flush_block(unit& u) {
  const std::int64_t start = u.position;
  const char* p = u.block;
  std::size_t n = u.used;
  int err = 0;
  while (n > 0) {
    std::size_t put = 0;
    // In order, where the stream stands: a console that is a file shared
    // with other writers (2>&1, a shell's { ...; } > log, >>) keeps their
    // bytes, and a result file is a new file written from its start.
    err = platform::write(u.handle, p, n, put);
    if (err != 0) break;
    p += put;
    n -= put;
    u.position += static_cast<std::int64_t>(put);
  }
  note_whole_records(u, start, static_cast<std::size_t>(p - u.block));
  if (err == 0) u.used = 0;
  return err;
}

void close_units() {
  // Every new result file's bytes written so far set off for the disk at
  // once: while the first file syncs, the disk takes the others' as well.
  // Their last blocks are written in turn below; the renames come after
  // the last of them.
  for (unit& u : table)
    if (u.kind == unit_kind::named_file && u.state == unit_state::active) hand_to_disk(u, 1);
  // Units 1 to 99 by number, the others in order of first use, standard
  // error last of all.
  auto close = [](unit& u) {
    if (u.kind == unit_kind::named_file) finish_named(u);
    if (u.kind == unit_kind::std_output) close_console_output(u);
  };
  for (int number = 1; number < 100; ++number)
    for (unit& u : table)
      if (u.number == number) close(u);
  for (unit& u : table)
    if (u.number >= 100) close(u);
  settle_results();
}

bool failure_keeps_previous() {
  for (const unit& u : table)
    if (is_result_file(u) && u.replacing && u.existed) return true;
  return false;
}

}  // namespace nb
