// merge/check.h: a dry run that explains: what a merge would make of a
// dialogue and its two logs, as findings with file and line, before any
// file is touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "merge/findings.h"
#include "textio/open_verdict.h"
#include "textio/platform.h"
#include "textio/records.h"

namespace nb {

/// A log as the check finds it under its name: the verdict of the merge's
/// open (fine, missing, directory or unreadable).
/// A file read from start to end through the seam: a failed read ends its
/// bytes, and its error is kept.
struct file_bytes {
  platform::handle h = platform::no_handle;
  int error = 0;
};

/// byte_source over a file_bytes (ctx); an interrupt ends the run at once,
/// before and after each read.
std::size_t pull_file(void* ctx, char* dst, std::size_t n);

/// The dialogue's bytes for a check or a report: unit 5's file, or the
/// dialogue made from the command line, held whole in unit 5's buffer.
/// Bound in place (pull and ctx point into it), so it is not copied.
struct dialogue_bytes {
  file_bytes file;
  memory_bytes made;
  byte_source pull = nullptr;
  void* ctx = nullptr;
};
void bind_dialogue_bytes(dialogue_bytes& d);

struct log_source {
  open_verdict how = open_verdict::fine;
  int os_errno = 0;                   // unreadable: the platform's error number
  const char* operation = nullptr;    // unreadable: the step that failed (platform::op)
  platform::file_id id;               // the file's identity, when known
  const char* result_file = nullptr;  // "navblend.coo" or "navblend.dif" when it is one
  bool fifo = false;                  // a FIFO: its bytes can be read once only
  byte_source pull = nullptr;         // readable: its bytes
  void* ctx = nullptr;
  int* read_error = nullptr;  // readable: set to the platform's error when a read fails
};

/// What the merge's two result files will meet in the working folder.
struct result_place {
  const char* name = nullptr;  // "navblend.coo" or "navblend.dif"
  int unit = 0;                // its unit in the merge's reports
  open_judgement verdict;      // what the merge's open and writes meet (judge_result)
  // Why the merge writes the file in place rather than replacing it by a
  // new one (keep::none: it replaces it).
  platform::keep in_place = platform::keep::none;
};
struct results_view {
  result_place files[2];
  bool folder_held = false;  // another run holds the folder now
};

/// Adds an error for each thing in v that will end the merge: a directory
/// or a read-only file under a result name, a folder that takes no new file
/// (once, at the first file it stops) or that another run holds.
void check_result_files(findings& f, const results_view& v);

/// Asks the platform, for each result file of v that exists, whether the
/// merge will write it in place, and why (merge/check_results.cc). A folder
/// that takes no new file then ends the merge only when some result file
/// must be made in it.
void look_at_result_ways(results_view& v);

/// A note for each result file the merge writes in place: why, and that a
/// reader may see a mix meanwhile. For a merge that opens them: both logs
/// found, neither a result file.
void note_result_ways(findings& f, const results_view& v);

/// Everything a check reads: the dialogue's bytes, and a way to find a log
/// by its name (the name field without trailing blanks).
struct check_input {
  std::string_view dialogue_name;  // FILE of the dialogue's findings
  byte_source dialogue = nullptr;
  void* dialogue_ctx = nullptr;
  const int* dialogue_error = nullptr;  // the platform's error when a read failed, or 0
  log_source (*open_log)(void* ctx, const std::string& name) = nullptr;
  void* open_ctx = nullptr;
  int capacity = 0;                       // the run's capacity (records per log)
  const results_view* results = nullptr;  // where the results go; null: not checked
  std::size_t first_block = input_block;  // first buffer size of each reader
};

/// A log's name as the merge's open takes it, from its dialogue line or at
/// the prompt; given is false when the merge takes none (the dialogue ends
/// first, or the name is refused).
struct taken_name {
  bool given = false;
  std::string name;
  long line = 0;  // the dialogue's line it came from
};

/// What the check read as the merge would take it: the figures that both
/// the summary line and the JSON document give.
struct check_reading {
  bool params_read = false;  // the parameter record was read whole
  long params_line = 0;      // where it starts
  double ignored[2] = {0, 0};
  bool altitude_fourth = false;  // the logical: T, the EGI altitude is the 4th value
  double tau = 0;                // the time constant, in EGI records
  taken_name egi, oxts;
  bool oxts_read = false;   // the OXTS phase's loops ran over the log
  double oxts_spacing = 0;  // its usual gap, seconds; 0 when unknown
  bool egi_read = false;    // the EGI phase's loops ran over the log
  double egi_spacing = 0;   // the median gap of the records taken, seconds; 0 when unknown
  bool counted = false;     // no error, both logs read: the three counts below hold
  long oxts_records = 0;    // OXTS records the merge takes
  long egi_records = 0;     // EGI records inside the OXTS span
  long corrected = 0;       // corrected records the merge writes
  // What the merge's reads of each log mend, as its own accounts hold them
  // after a merge that completes (the EGI log's up to the record that ends
  // the loop); empty for a log not read.
  read_account oxts_account;
  read_account egi_account;
};

/// What a check found, what it read, and the one line that sums it up.
struct check_outcome {
  findings found;
  check_reading read;
  std::string summary;
  bool strict = false;  // --strict: warnings fail the check as a merge's fail it

  /// 2 with an error; with warnings only 1, or warned_status when strict;
  /// 0 with nothing to say.
  int status() const;
};

/// How run_check shows the outcome.
enum class check_format : std::uint8_t {
  text,  // one line a finding, then the summary
  json   // one JSON document
};

/// The outcome as one JSON document (RFC 8259, UTF-8), one line a
/// member, a log or a finding, each line without its line end.
std::vector<std::string> json_lines(const check_outcome& out);

/// s as a JSON string, quotes included, added to out: quote, backslash,
/// every control character (C0, DEL, C1) and U+FEFF escaped; each byte that
/// is not part of well-formed UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view s);

/// Pure core of the check: reads the dialogue and both logs as a merge of
/// this capacity would, and tells every error the merge would report (at
/// the line where it would), every likely mistake it would let pass, and
/// what the merge would do. Touches nothing but its input.
check_outcome check_journey(const check_input& in);

/// The check of a dialogue, read from `dialogue`, against the files the
/// working directory holds: logs opened for reading only through the
/// platform seam, and closed again before it returns. What run_check shows.
check_outcome check_here(std::string_view dialogue_name, byte_source dialogue, void* dialogue_ctx,
                         const int* dialogue_error, int capacity,
                         std::size_t first_block = input_block);

/// The check as a run of the program, after start_run, with unit 5 bound
/// to the dialogue: logs opened for reading only, the findings and the
/// summary (or the JSON document) on standard output, nothing created or written. Ends the run
/// with status 0 (nothing to say), 1 (warnings only; warned_status when strict) or 2 (an
/// error).
[[noreturn]] void run_check(std::string_view dialogue_name, int capacity,
                            check_format format = check_format::text, bool strict = false);

}  // namespace nb
