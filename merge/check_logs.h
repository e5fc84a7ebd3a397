// merge/check_logs.h: each log read as its phase of the merge reads it,
// with what the check finds on the way.
#pragma once

#include <vector>

#include "merge/findings.h"
#include "merge/log_reader.h"

namespace nb {

/// Where a log's findings go and how its reports name it.
struct log_place {
  findings* found;
  int file;                         // index of the log's name in found
  int unit;                         // 10 for the OXTS log, 11 for the EGI log
  const int* read_error = nullptr;  // the platform's error when a read of it failed, or 0
};

/// The OXTS log as the merge would hold it.
struct oxts_facts {
  std::vector<double> tox;  // times of every complete record, hours, 1-based (tox[0] unused)
  // Latitude, longitude and heading (lowered by 360 above 180, as the
  // merge loads it) of every record, 1-based like tox.
  std::vector<double> ox2, ox3, ox7;
  int file = -1;         // the log's index in the findings
  double spacing = 0;    // the usual gap between records, seconds; 0 when unknown
  read_account account;  // what the merge's reads of the log mend

  long nox() const { return static_cast<long>(tox.size()) - 1; }
};

/// Reads the OXTS log to its end as the OXTS phase does: value errors, the
/// capacity, the time inversion that stops the merge, and the warnings of
/// each record and of the time base.
void scan_oxts(log_reader& log, const log_place& at, int capacity, oxts_facts& out);

/// The EGI log as the merge would take it.
struct egi_facts {
  bool loaded = false;  // the first record was read and the span was known
  long accepted = 0;    // records inside the OXTS span (the merge's negi)
  double tfirst = 0;    // time of the first record, hours
  double tlast = 0;     // time the loop read last, hours
  double spacing = 0;   // the median gap between accepted records, seconds; 0 when unknown
  double earliest = 0;  // the earliest and latest times the merge reads, hours
  double latest = 0;
  long records = 0;  // records the merge reads
  // What the merge's reads of the log mend, up to the record that ends its
  // loop (not the records past it, which only the check reads).
  read_account account;
};

/// Reads the EGI log as the EGI phase does, against the OXTS span of oxts
/// (null when the OXTS log could not be read: then every record is looked
/// at alone): value errors, the capacity, too few records inside the span,
/// the warnings of each record and of the times, and records past the
/// merge's last read that it would have wanted.
void scan_egi(log_reader& log, const log_place& at, int capacity, bool altsel,
              const oxts_facts* oxts, egi_facts& out);

/// A number as text: the shortest that reads back the same.
std::string number_text(double v);

/// A number as text with this many decimals.
std::string fixed_text(double v, int decimals);

}  // namespace nb
