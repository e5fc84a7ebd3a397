// textio/unit.h: numbered streams, the record writer and every way a run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "textio/read_state.h"

namespace nb {

/// Named files move in blocks of this many bytes.
constexpr std::size_t block_size = 8192;

/// Longest file name the program handles: a name field is at most 72
/// characters and a name typed at the prompt at most 255.
constexpr std::size_t max_name = 255;

enum class unit_kind : std::uint8_t { std_input, std_output, std_error, named_file };
enum class unit_state : std::uint8_t { not_connected, connected, active };
enum class open_status : std::uint8_t { old, unknown };
enum class device_kind : std::uint8_t { none, regular, terminal, pipe, directory, other };

/// One numbered stream. Standard units are bound by start_run; named files
/// by open_unit, and become active at their first record transfer.
struct unit {
  int number = -1;
  unit_kind kind = unit_kind::named_file;
  unit_state state = unit_state::not_connected;
  char name[max_name + 1] = {};  // platform name: field without trailing blanks
  open_status status = open_status::old;
  bool created = false;  // the open created the file (status resolved to new)
  bool existed = false;  // the file existed at the open
  unsigned mode = 0;     // its permission bits then
  device_kind device = device_kind::none;
  int fd = -1;
  // Output: one block; a named file's records collect here until it is full.
  char block[block_size];
  std::size_t used = 0;
  std::int64_t position = 0;  // file offset of the next block
  bool last_was_write = false;
  std::int64_t last_write_end = 0;  // offset just after the last record written
  std::int64_t whole_end = 0;       // just after the last record wholly in the file
  bool line_pending = false;        // standard output: a line end is held back
  bool broken = false;              // a transfer failed: the end only closes it (a
                                    // file is cut back to its last whole record)
  // Input: see read_state.h.
  read_state in;
};

/// Everything an error report may insert into its catalogue text.
struct error_detail {
  std::string_view text;            // 171: the count's text; 173: the character; 176: the token
  std::string_view record;          // 173: the record as read (for the excerpt)
  std::size_t column = 0;           // 173: column of the offending character, from 1; 0 = none
  int os_errno = 0;                 // 22: the platform's error number
  const char* operation = nullptr;  // 22: the failing call ("open", "read", "write", ...)
};

/// Sets and checks the floating-point environment, binds units 5, 6 and 0.
/// A run calls it once before anything else.
void start_run();

/// The unit with this number (0, 5, 6, 10, 11, 20 or 21); a unit not yet
/// opened comes back not connected.
unit& find_unit(int number);

/// Connects a unit to the file named by a blank-padded field: the prompt for
/// a blank field, the validity rule (error 102), trimming, status old (error
/// 105 when missing) or unknown (created empty, mode 0664, when missing).
/// Returns only on success.
void open_unit(int number, std::string_view name_field, open_status status,
               std::source_location where = std::source_location::current());

/// Activates a connected named file (first transfer) as a write does:
/// read-write (read-only when the file had no write permission bit), then
/// read-only, then write-only. Error 72 for a directory, error 22 "open"
/// when every access mode is refused. A first read (read_bytes) opens
/// read-only instead.
void activate_unit(unit& u, std::source_location where);

/// Reads up to n bytes from the unit's source into dst (activating a named
/// file first); 0 means the source has no more bytes. Error 22 on failure.
std::size_t read_bytes(unit& u, char* dst, std::size_t n, std::source_location where);

/// Hands one finished record (no terminator) to the unit: CR LF after it in a
/// named file, the line-control character and held-back line end on standard
/// output, a whole line on standard error. Returns only on success.
void write_record(unit& u, std::string_view record,
                  std::source_location where = std::source_location::current());

/// Ends the run. Without a message: nothing shown, exit status 0. With one:
/// the message as one line on standard error, exit status 1 (the run failed).
[[noreturn]] void stop_run(const char* message = nullptr);

/// Reports catalogue error `number` for unit u, with the location line of
/// `where`, and ends the run with the error's level as exit status.
[[noreturn]] void report_error(int number, const error_detail& detail, const unit& u,
                               std::source_location where);

/// Closes every unit in order (flush, cut, close) and exits with the run status.
[[noreturn]] void end_run();

/// Where a driver that runs whole runs inside one process (the whole-run
/// fuzzer) takes back control: end_run calls it with the exit status, after
/// every unit is closed, in place of ending the process. It must not return
/// (it throws or jumps back to the driver); if it does, the process ends as
/// usual. Null, as in the program, ends the process.
using end_hook = void (*)(int status);
void set_end_hook(end_hook hook);

/// Current run status (0 until an error raises it).
int run_status();

/// A report shows at most this many characters of an inserted text (a value
/// token of a 10 MB line, say), so that the line still ends with its unit.
constexpr std::size_t max_insert = 512;

/// Pure core of a report: composes the text line of error `number` for unit
/// number `unit_number` into out (case rule applied), no line end; an insert
/// is cut to its first max_insert characters. Returns its length; nothing is
/// written past out_size (a longer text is cut there and out_size returned).
/// Unknown numbers give 0.
std::size_t compose_error_text(int number, const error_detail& detail, int unit_number, char* out,
                               std::size_t out_size);

/// Level value (0, 4, 8, 12, 16) of a catalogue error; -1 for an unknown number.
int error_level(int number);

/// Forgets every unit and the run status, as at process start. For tests
/// that drive the layer in-process; closes nothing.
void reset_units();

/// Pure core of the name check: false when a slash or backslash of the field
/// is followed by a slash, follows a blank, or is the field's last character.
bool name_field_valid(std::string_view field);

/// The bare routine name in a compiler's function signature
/// ("void nb::load_oxts(nb::run&)" gives "load_oxts"); the whole signature
/// when no name stands before its parameter list.
std::string_view routine_name(std::string_view signature);

/// Pure core of the location line (no line end) for a statement on `line`
/// (0: not known) of `routine`. Returns its length; the text is cut at
/// out_size when out is too small.
std::size_t compose_location_line(std::string_view routine, unsigned line, char* out,
                                  std::size_t out_size);

}  // namespace nb
