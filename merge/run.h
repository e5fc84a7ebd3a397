// merge/run.h: the run context that every phase of a merge shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "textio/format.h"
#include "textio/free_in.h"

namespace nb {

struct unit;

/// The capacities a run may ask for: at least three (two accepted EGI
/// records and the loop's last look), at most what a 32-bit count reaches.
constexpr long long min_capacity = 3;
constexpr long long max_capacity = 2147483646;

/// The units of a merge's files; the console's are textio's (unit_input,
/// unit_output, unit_error).
constexpr int unit_oxts = 10;  // the OXTS log, read only
constexpr int unit_egi = 11;   // the EGI log, read only
constexpr int unit_coo = 20;   // the corrected OXTS records
constexpr int unit_dif = 21;   // the differences at the EGI times

/// The result files, in the working directory.
inline constexpr char coo_name[] = "navblend.coo";
inline constexpr char dif_name[] = "navblend.dif";

/// A log's name field in the dialogue: its line's first characters, blank
/// padded to this width.
constexpr std::size_t name_field = 72;

/// The program's default capacity of every series: records per log, unless
/// a run asks for another (--capacity). Fixed when the program is built, in
/// its own small object (merge/capacity.cc), so that the merge is compiled
/// once for every capacity.
extern const int maxn;

/// A series is 1-based: element 0 is unused, so indices read like the
/// algorithm. It points into the run's one block of storage.
using series = double*;

/// Everything the phases share. Made once, zeroed, before the first read;
/// its series live in one block sized for the run's capacity.
struct run {
  int maxn;  // capacity of every series of this run, records (nb::maxn by default)

  double par1;                 // first parameter value: read and ignored
  double par2;                 // second parameter value: read and ignored
  std::int32_t altsel;         // 1: the EGI altitude is its 4th value, 0: its 8th
  double tau;                  // smoothing time constant, EGI records (shown as seconds)
  char egi_name[name_field];   // EGI log name field, blank padded
  char oxts_name[name_field];  // OXTS log name field, blank padded

  series tox;                      // OXTS times, hours
  series ox2, ox3, ox4, ox5, ox6;  // OXTS channels 2 to 6 (ox4 altitude)
  series ox7;                      // OXTS heading, degrees in (-180, 180] once loaded
  int nox;                         // OXTS records held
  // What the OXTS phase saw as it read, so that no later pass looks again;
  // false when not known (a context filled some other way).
  bool ox_finite;    // every value of tox, ox2..ox7 is finite
  bool tox_ordered;  // tox never decreases and holds no NaN

  double tfirst;                        // time of the EGI log's first record, hours
  double tlast;                         // time of the last EGI record the loop read, hours
  series tegi;                          // times of the accepted EGI records, hours
  series dif2, dif3, dif4, dif5, dif6;  // OXTS minus EGI, channels 2 to 6
  series dif7;                          // heading difference, degrees
  // While the OXTS phase reads: the line where each OXTS record began, for
  // the line after a time inversion.
  series work;
  int negi;  // accepted EGI records
  // What the EGI phase saw of the accepted times; false when not known.
  bool tegi_finite;   // every time of tegi is finite
  bool tegi_ordered;  // tegi never decreases and holds no NaN
  long egi_reads;     // reads of the EGI log: its first record and the loop's
  bool strict;        // --strict: a merge whose results carry a warning ends with warned_status
};

/// The status of a merge under --strict whose closing lines warn, and of
/// --check --strict with warnings: its own, apart from 0, the stops' 1, the
/// command line's 2, the report levels 4 to 16 and the signals' 128 + n.
constexpr int warned_status = 3;

/// One record of navblend.dif and of navblend.coo: time in hours, channels 2
/// and 3, the altitude, channels 5 and 6, the heading; 71 characters.
inline constexpr edit record_format[] = {lit(" "),  fw(10, 7),   fw(12, 7), fw(13, 7),
                                         fw(10, 3), fw(8, 3, 2), fw(9, 3)};

/// Reserves and zeroes the run context with series of `capacity` records
/// (min_capacity to max_capacity), all in one block; a clear message and a
/// non-zero exit when the machine cannot give the storage. Called once,
/// before any file.
run& make_run(int capacity = maxn);

/// Asks the system to back the context with huge pages when the OXTS log
/// (open, not yet read) is large or of a size not known beforehand.
void ask_huge_pages(run& r, const unit& oxts_log);

/// Zeroes every value of the context and of its series, as make_run left
/// them; the storage and the capacity stay. For drivers that run many merges
/// on one context.
void clear_run(run& r);

/// The stop of a run whose log (what: "OXTS" or "EGI", its name as opened)
/// is the result file `result`, composed into out (cut at its size).
std::string_view log_is_result_text(std::string_view what, std::string_view name,
                                    std::string_view result, std::span<char> out);

/// What the dialogue's first line (the whole record, before the cut to a
/// name) shows of the form the dialogue was saved in: plain text, UTF-16
/// (a mark FF FE or FE FF, or a NUL byte), UTF-8 with a byte-order mark, or
/// a log given in its place (a line of at least an OXTS record's values).
enum class dialogue_form : std::uint8_t { plain, utf16, byte_order_mark, log_line };
dialogue_form judge_dialogue_form(std::string_view first);

/// What a form other than plain does to the merge, and the remedy, composed
/// into out (cut at its size); empty for plain. The check's finding and
/// the line after a failed run's report.
std::string_view dialogue_form_text(dialogue_form form, std::string_view first,
                                    std::span<char> out);

void read_dialogue(run& r);  // banner, the three input lines, echo, the four opens
void load_oxts(run& r);      // OXTS log into tox, ox2..ox7, nox; statistics
void load_egi(run& r);       // EGI log: tfirst, tlast, tegi, dif2..dif7, negi; navblend.dif
void smooth(run& r);         // forward and backward pass over each difference series
int drape(run& r);           // corrected OXTS records to navblend.coo; summary; the count

/// A warning as the merge words it after its name: "FILE: warning: TEXT",
/// or with the place "FILE:LINE:" or "FILE:LINE:COLUMN:"; its length in out.
std::size_t warning_words(std::string_view file, std::string_view text, long line, long column,
                          std::span<char> out);

/// After a completed merge that wrote ndrape corrected records: what it
/// read that makes its results plainly wrong (most records of a log with
/// another count of values, decimal commas, NaN or infinities, times of
/// 24 h or more that do not go on past midnight, no record draped, every
/// time field in asterisks), one line each on standard error, then one
/// that names navblend --check. Every mend the reads of the logs and the
/// writes of the results made (their accounts) is one line of its kind and
/// file. Nothing when all is well; returns whether it warned.
bool tell_plainly_wrong(const run& r, int ndrape);

/// A log read on past the capacity's stop, only to count its records: the
/// merge's own reader on the unit's buffer, except that a value it cannot
/// read, a failing read or a record too long ends the reading (failed) and
/// not the run. Keeps nothing.
struct reading_on {
  unit& log;
  bool failed = false;
  /// The next record into items; false at the log's end or a failure.
  bool read(std::span<const in_item> items);
};

/// Parts joined into out, cut at its size; returns the length. For the
/// lines a run adds on standard error, which allocate nothing.
std::size_t join_text(std::initializer_list<std::string_view> parts, std::span<char> out);

/// The end of a run stopped by the capacity, after its message
/// (begin_stop) and the count: one line on what the log `file` holds (count
/// records, `what` more about them) and the --capacity that takes it, or
/// with at_least, when the count could not be finished, the count alone.
[[noreturn]] void end_at_capacity(std::string_view file, std::string_view what, long long count,
                                  long long capacity, bool at_least);

/// One whole merge on a zeroed context: the dialogue and every phase in
/// order, smoothing only for a positive time constant. Ends the run through
/// the unit layer (normally or by a stop); never returns to the caller.
[[noreturn]] void merge(run& r);

}  // namespace nb
