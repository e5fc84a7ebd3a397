// merge/findings.h: what a check of the logs found, in the order a reader
// wants it, a few of each kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/records.h"

namespace nb {

/// A note tells what the merge makes of something that is right; it does
/// not count towards the check's status.
enum class severity : std::uint8_t { note, warning, error };

/// Every kind of finding; the findings of one kind in one file are counted,
/// and only the first few are shown.
enum class finding_kind : std::uint8_t {
  dialogue_ends,      // the dialogue ends before its three lines
  dialogue_value,     // a value of the parameter record the merge cannot read
  dialogue_form,      // a dialogue in UTF-16, with a byte-order mark, or a log in its place
  params_short,       // a parameter record without the two ignored values
  name_blank,         // a blank name line: the merge asks at the console
  name_invalid,       // a name the merge refuses
  name_cut,           // a name longer than 72 characters
  log_missing,        // a log that does not exist
  log_unreadable,     // a log that cannot be opened or read, or a directory
  log_is_result,      // a log that is navblend.coo or navblend.dif
  same_file,          // one file given as both logs
  bad_value,          // a value the merge cannot read: its report
  no_record,          // an EGI log without a complete record
  capacity,           // more records than the run's capacity
  time_inversion,     // an OXTS time earlier than the one before: the merge stops
  too_few,            // fewer than two EGI records inside the OXTS span
  value_count,        // a record whose count of values differs from its log's
  value_slash,        // a slash ends a record's values early
  last_incomplete,    // the last record holds too few values and is dropped
  decimal_comma,      // values written with a decimal comma
  seconds,            // times that look like seconds rather than hours
  after_midnight,     // times that go on past 24 in step: hours after midnight
  time_back,          // an EGI time earlier than the one before
  time_repeated,      // a time equal to the one before
  never_read,         // an EGI record after the merge's stop that lies in the span
  long_gap,           // a gap much longer than the log's usual spacing
  not_finite,         // a NaN or an infinite value
  no_line_end,        // the last line without a line end
  cr_alone,           // lines ended by a CR alone
  byte_order_mark,    // a byte-order mark at the start
  spacing_swapped,    // the OXTS log spaced wider than the EGI log
  little_overlap,     // few OXTS records inside the EGI window
  tau_none,           // a time constant of 0 or less
  tau_long,           // a time constant longer than the EGI records
  result_place,       // a result file the merge cannot write where it goes
  empty_value,        // empty values: the reader left what the items held
  extra_values,       // values after the last one a read takes: skipped
  asterisks,          // values a result file's fields cannot show
  positions_unshown,  // positions too large for the result fields: projected coordinates?
  radians,            // every angle within 2 pi over many records
  longitude_seam,     // EGI records between OXTS records on either side of 180 degrees
  result_way,         // a result file the merge writes in place, and why
  kinds               // the count of kinds, not a kind
};

/// The kind's stable name for tools (the enumerator's own name, e.g.
/// "time_inversion"); kinds may be added, a name never changes.
const char* kind_name(finding_kind kind);

/// The severity's name: "error", "warning" or "note".
const char* severity_name(severity level);

/// One finding: where, how bad, what.
struct finding {
  int file = 0;     // index from findings::add_file
  long line = 0;    // from 1
  long column = 0;  // from 1; 0 when not known
  severity level = severity::warning;
  finding_kind kind = finding_kind::bad_value;
  std::string text;
};

/// The findings of one check. Keeps the first shown_per_kind findings of
/// each kind in each file and counts the rest, so a log wrong on every line
/// costs little memory and a screenful of output.
class findings {
 public:
  static constexpr long shown_per_kind = 10;

  /// The index of a file's name; the same name gives the same index, so
  /// one file given twice shows as one. Files are shown in this order.
  int add_file(std::string_view name);
  const std::string& file_name(int file) const { return files_[static_cast<std::size_t>(file)]; }

  /// No finding: what add returns for one it counts but does not keep.
  static constexpr std::size_t none = SIZE_MAX;

  /// Adds a finding; returns its place for amend, or none.
  std::size_t add(int file, long line, long column, severity level, finding_kind kind,
                  std::string text);

  /// Gives a kept finding its text once that is known.
  void amend(std::size_t place, std::string text);

  long errors() const { return errors_; }
  long warnings() const { return warnings_; }
  long notes() const { return notes_; }

  /// 2 with an error, 1 with warnings only, 0 with nothing to say.
  int status() const { return errors_ > 0 ? 2 : warnings_ > 0 ? 1 : 0; }

  /// A kept finding as it is shown: whether it is the first error (the
  /// one a merge stops at), and how many more of its kind in its file came
  /// unshown when it is the last one shown of them (0 otherwise).
  struct shown_finding {
    const finding* what;
    bool first_error;
    long more;
  };

  /// The kept findings in the order they are shown: the first error added
  /// first, then the rest ordered by file, line and column.
  std::vector<shown_finding> shown() const;

  /// The lines to show, without line ends: the first error added (the one
  /// a merge stops at, when errors are added in the merge's order) first,
  /// then the rest ordered by file, line and column, every later error
  /// marked as met once the first is mended: "FILE:LINE: error: TEXT" or
  /// with ":COLUMN" after the line; "FILE: error: TEXT" for a finding about
  /// a whole file (line 0). The last one shown of a kind that had more says
  /// how many more.
  std::vector<std::string> lines() const;

 private:
  std::vector<std::string> files_;
  std::vector<finding> kept_;
  std::size_t first_error_ = none;  // the first error added, among kept_
  // Per file and kind: how many came.
  std::vector<long> counts_;
  long errors_ = 0;
  long warnings_ = 0;
  long notes_ = 0;
};

/// How many values the free-format reader finds on one line alone (nulls
/// and repeats count, a slash ends them), up to max_counted; -1 when a
/// value on it cannot be read.
constexpr int max_counted = 64;
int count_values(std::string_view line);

/// True when a digit, a comma and a digit stand together on the line and
/// the line read with points for its commas gives `expected` values: the
/// writer used decimal commas.
bool has_decimal_commas(std::string_view line, int expected);

/// One line that a unit's account gives: its kind, the first place, and the
/// words (what the reader or writer did, how many times, and what it did
/// to the results) in text[0, size).
struct mend_line {
  finding_kind kind = finding_kind::empty_value;
  long line = 0;
  long column = 0;
  char text[768];
  std::size_t size = 0;
  std::string_view words() const { return {text, size}; }
};
struct mend_lines {
  mend_line lines[mend_kinds];
  int count = 0;
};

/// The lines of the account of a log (unit 10 or 11) or of a result file
/// (unit 20 or 21), one a kind of mend, in the order of the kinds. Records
/// read with decimal commas, which the reader completes or cuts short,
/// make one decimal_comma line with their count. The merge's closing lines
/// and the check's findings both say these words; nothing is allocated.
void tell_mends(const read_account& a, int unit, mend_lines& out);

/// The series of a journey as the merge holds them, 1-based: the OXTS
/// times, latitude, longitude and heading (nox records), and the accepted
/// EGI times (negi records; ordered when never decreasing).
struct journey_view {
  const double* tox;
  const double* ox2;
  const double* ox3;
  const double* ox7;
  int nox;
  const double* tegi;
  int negi;
  bool tegi_ordered;
};

/// What the values of a journey say that no single record does; one rule
/// each, judged alike after a merge and by the check.
struct plausibility {
  long unshown = 0;      // OXTS positions the result fields cannot show
  bool radians = false;  // many records, every angle within 2 pi
  long seam = 0;         // EGI records between OXTS records across 180 degrees
  double seam_time = 0;  // the first of them, hours
};
plausibility judge_journey(const journey_view& j);

/// The warnings of a judged journey, without a place (line 0): positions
/// and radians about the OXTS log (unit 10), the seam about the EGI log
/// (unit 11).
struct plausibility_line {
  int unit;
  mend_line words;
};
int tell_plausibility(const plausibility& p, int nox, plausibility_line (&out)[3]);

/// Whether a log's account says it was written with decimal commas: then
/// the times the reader made of it are no times, and what they would show
/// (repeats, steps back, gaps) is left unsaid.
bool read_with_decimal_commas(const read_account& a, int unit);

}  // namespace nb
