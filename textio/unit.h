// textio/unit.h: numbered streams: the unit table, connecting a name, the
// first transfer, blocks of output, the cut and the close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <string_view>

#include "textio/platform.h"
#include "textio/records.h"
#include "textio/report.h"

namespace nb {

/// Named files move in blocks of this many bytes.
constexpr std::size_t block_size = 8192;

/// A new result file's blocks are set off for the disk each time this many
/// bytes have gathered since the last start, so that the sync at the end
/// waits only for the last of them.
constexpr std::int64_t writeback_step = std::int64_t{1} << 20;

/// Longest file name the program handles: a name field is at most 72
/// characters and a name typed at the prompt at most 255.
constexpr std::size_t max_name = 255;

/// The console's units: standard error, input and output.
constexpr int unit_error = 0;
constexpr int unit_input = 5;
constexpr int unit_output = 6;

/// The name a report gives standard input when no dialogue file stands for it.
inline constexpr char stdin_name[] = "<stdin>";

enum class unit_kind : std::uint8_t { std_input, std_output, std_error, named_file };
enum class unit_state : std::uint8_t { not_connected, connected, active };
enum class open_status : std::uint8_t { old, unknown };
using platform::device_kind;

/// One numbered stream. Standard units are bound by start_run; named files
/// by open_unit, and become active at their first record transfer.
struct unit {
  int number = -1;
  unit_kind kind = unit_kind::named_file;
  unit_state state = unit_state::not_connected;
  char name[max_name + 1] = {};  // platform name: field without trailing blanks
  bool existed = false;          // the file existed at the open
  bool writable = false;         // and had a write permission bit then
  bool stream = false;           // it was no regular file: written in order, never cut
  platform::file_info found;     // what the name was at the open
  bool output = false;           // opened for the run's records (status unknown)
  // A regular result file is written into a new file beside the one it
  // replaces (fresh) and renamed over it (target) when the run ends, unless
  // a rename would lose what the old file carries (in_place says what): then
  // it is written in place.
  bool replacing = false;
  platform::keep in_place = platform::keep::none;
  char target[platform::max_path] = {};  // the name, or where its links lead
  char fresh[platform::max_path] = {};   // the new file; "" when there is none
  platform::file_id id;                  // which file the name reached at the open
  int write_refused = 0;                 // why reading and writing was refused (0: it was not)
  device_kind device = device_kind::none;
  platform::handle handle = platform::no_handle;
  // Output: one block; records collect here until it is full.
  char block[block_size];
  std::size_t used = 0;
  std::int64_t position = 0;  // file offset of the next block
  // A new result file's bytes set off for the disk while the run goes on:
  // those before writeback_from are on their way.
  std::int64_t writeback_from = 0;
  int writeback_error = 0;  // bytes that start lost: the sync reports it
  bool last_was_write = false;
  std::int64_t last_write_end = 0;  // offset just after the last record written
  std::int64_t whole_end = 0;       // just after the last record wholly in the file
  bool line_pending = false;        // standard output: a line end is held back
  bool broken = false;              // a transfer failed: the end only closes it (a
                                    // file is cut back to its last whole record)
  bool failed = false;              // a write, cut, sync or rename of the file failed
  bool lost = false;                // its new file's sync failed: it may hold holes
  std::int64_t kept = 0;            // bytes of this run the file holds after its close
  read_state in;                    // input: see records.h
};

/// Sets the floating-point environment and binds units 5, 6 and 0. A run
/// calls it once before anything else.
void start_run();

/// The unit with this number (0, 5, 6, 10, 11, 20 or 21); a unit not yet
/// opened comes back not connected.
unit& find_unit(int number);

/// Connects a unit to the file named by a blank-padded field: the prompt for
/// a blank field, the validity rule (error 102), trimming, status old (error
/// 105 when missing) or unknown. The first open of status unknown takes the
/// working folder's guard: a second run in the folder stops there, before it
/// makes or changes any file. A regular file of status unknown (or a missing
/// one) is written into a new file beside it, made now and held by a lock,
/// which replaces it when the run ends (see close_units); where a rename
/// would lose what the old file carries (platform::rename_would_lose), or
/// the owner cannot be given to the new file, the old one is written in
/// place. A new file that cannot be made, or a path too long, is error 22
/// for the step that failed, before anything is written.
/// Returns only on success.
void open_unit(int number, std::string_view name_field, open_status status,
               std::source_location where = std::source_location::current());

/// Whether the file `name` reaches is the one the connected unit u reached
/// at its open, whatever the spelling: "./name", a symbolic or a hard link.
bool same_file(const unit& u, const char* name);

/// Ends the run when an interrupt has come (see platform::catch_interrupts):
/// the records written so far stay, the run fails. The readers and the
/// record writer call it between records, hence inline: one load.
inline void check_interrupt() {
  if (platform::interrupt_received() != 0) [[unlikely]]
    stop_interrupted();
}

/// Reads up to n bytes from the unit's source into dst (activating a named
/// file first, for reading only: a log is never written); 0 means the source
/// has no more bytes. Error 22 on failure.
std::size_t read_bytes(unit& u, char* dst, std::size_t n, std::source_location where);

/// Hands one finished record (no terminator) to the unit: CR LF after it in a
/// named file, the line-control character and held-back line end on standard
/// output, a whole line on standard error. Returns only on success.
void write_record(unit& u, std::string_view record,
                  std::source_location where = std::source_location::current());

/// The checks of record_room beyond the unit's own: false when the run is
/// ending; otherwise it checks for an interrupt, as write_record does.
/// Both flags are read at once: neither is set in a run that goes on.
inline bool record_may_start() {
  if ((static_cast<int>(run_ending()) | platform::interrupt_received()) != 0) [[unlikely]] {
    if (run_ending()) return false;
    stop_interrupted();
  }
  return true;
}

/// Where a record can be laid straight into the block of an active named
/// file: n bytes from there are the caller's (the record, its CR LF and any
/// scratch past them), or nullptr when they do not fit before the block is
/// written, or the unit is no such file. Checks for an interrupt first, as
/// write_record does. commit_record then hands the record on. Both inline:
/// a result record is laid out in about two hundred instructions, and
/// the two calls with the unit's checks took a tenth of that.
inline char* record_room(unit& u, std::size_t n) {
  // n is mostly a constant: then the room is one comparison of u.used.
  if (u.kind != unit_kind::named_file || u.state != unit_state::active || n > block_size ||
      u.used > block_size - n || !record_may_start())
    return nullptr;
  return u.block + u.used;
}

/// The record of len characters laid at record_room: its CR LF follows, and
/// the unit counts it as write_record would: the same bookkeeping as
/// note_file_record, where the last record ends for the cut at the close.
inline void commit_record(unit& u, std::size_t len) {
  std::memcpy(u.block + u.used + len, "\r\n", 2);
  u.used += len + 2;
  u.last_was_write = true;
  u.last_write_end = u.position + static_cast<std::int64_t>(u.used);
}

/// Appends s to the unit's block, calling flush (which writes the block and
/// empties it, or returns an error) whenever it is full. 0 or that error.
int put_block(unit& u, std::string_view s, int (*flush)(unit&));

/// Writes the filled part of the block where the stream or file stands, in
/// order; 0 or the error. Bytes that did move stay moved; the block is
/// emptied only on success.
int flush_block(unit& u);

/// The end of the run for every unit, in order: named files flushed, cut,
/// synced and closed, standard output's pending line end and flush. Then
/// the result files' new files take their names together, and their
/// folders are synced: a run that failed a write of a result file or was
/// interrupted, where an old result file exists, removes every new file
/// instead and says that the previous files are kept; otherwise each new
/// file holds whole records of this run, or, where no record of it was kept
/// and the old file existed, is removed and the old file stays. A line says
/// so when the result files come from two runs. Standard error needs
/// nothing: it writes each line at once.
void close_units();

/// Whether a failed or interrupted run would keep the previous result
/// files: a result file that existed is being replaced by a new one.
bool failure_keeps_previous();

/// Forgets every unit and the run status, as at process start. For tests
/// that drive the layer in-process; closes nothing.
void reset_units();

/// Pure core of the name check: false when a slash or backslash of the field
/// is followed by a slash, follows a blank, or is the field's last character.
bool name_field_valid(std::string_view field);

/// What an open makes of a name field: a name to look up, a blank field
/// (the prompt asks for a name), or a name it refuses (error 102).
enum class name_verdict : std::uint8_t { name, ask, refused };
name_verdict judge_name_field(std::string_view field);

/// Whether the prompt takes a line typed at it, cut to its first max_name
/// characters; a blank or refused line makes it ask again.
bool prompt_takes(std::string_view typed);

/// A name field without its trailing blanks (leading blanks stay).
std::string_view trim_trailing(std::string_view field);

/// A trimmed name the platform can take: it fits and holds no NUL, which
/// would cut it short.
bool name_usable(std::string_view trimmed);

}  // namespace nb
