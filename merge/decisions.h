// merge/decisions.h: what the OXTS and EGI phases decide, record by record,
// written once: the merge runs these loops on its units and series, the
// check on its readers, so the two cannot drift apart.
#pragma once

#include <array>
#include <cstdint>

#include "textio/free_in.h"

namespace nb {

/// Times are hours of the day; gaps are told in seconds.
constexpr double seconds_per_hour = 3600;

/// Hours of the day stay below this.
constexpr double hours_in_day = 24;

/// Whether the first time t of 24 h or more in a log, after the time before
/// it, goes on past midnight: before is below 24 and t follows it within an
/// hour. Otherwise such times look like seconds. The merge's closing lines
/// and the check judge by this one rule.
inline bool goes_past_midnight(double before, double t) {
  const double gap = (t - before) * seconds_per_hour;
  return before < hours_in_day && gap > 0 && gap <= seconds_per_hour;
}

/// The stop messages of the phases, as the merge shows them.
inline constexpr char oxts_full_stop[] = "*** too many pts in oxts file, increase maxn";
inline constexpr char time_inversion_stop[] = " *** time inversion";
inline constexpr char egi_full_stop[] = "*** too many egi pts, increase maxn";
inline constexpr char too_few_stop[] = "*** too few egi pts";

/// The fewest accepted EGI records a merge goes on with.
constexpr int min_egi = 2;

/// Values of one OXTS record and of one EGI record.
constexpr int oxts_values = 7;
constexpr int egi_values = 8;

/// The OXTS records of a log, in order, through a reader p:
///   bool p.read(double v[7])          the next record into v, false at the log's end;
///   void p.full(int i)                record i does not fit the capacity maxn;
///   void p.keep(int i, const double* v)  record i is held.
/// Returns the count of records read (nox). The merge's full ends the run;
/// a check's tells of it and goes on as a run of larger capacity would.
template <class P>
int read_oxts_records(P& p, int maxn) {
  int i = 0;
  for (;;) {
    ++i;
    // Each record starts from zeros, as the zeroed series would give it,
    // and is held only once the capacity check has passed.
    double v[oxts_values] = {};
    if (!p.read(v)) return i - 1;
    if (i > maxn) p.full(i);
    p.keep(i, v);
  }
}

/// The gap in seconds between OXTS records k - 1 and k of tox[1..].
inline double oxts_gap(const double* tox, int k) {
  return (tox[k] - tox[k - 1]) * seconds_per_hour;
}

/// The OXTS time base: gap(k, seconds) sees the gap before each record k
/// from 2 on, until the first time that goes back. Returns that record's k
/// (where the phase stops), or 0 when none does.
template <class G>
int first_time_inversion(const double* tox, int nox, G&& gap) {
  for (int k = 2; k <= nox; ++k) {
    const double g = oxts_gap(tox, k);
    // A NaN gap is not below 0 and passes; it poisons only the sum.
    if (g < 0) return k;
    gap(k, g);
  }
  return 0;
}

/// What the EGI loop does with a record at time t, against the OXTS span
/// tox[1..nox].
enum class egi_step : std::uint8_t { skip, take, end };

/// The ends of the OXTS span, read once for the whole loop.
struct oxts_span {
  bool empty;    // no trajectory, no span
  double first;  // tox[1]
  double last;   // tox[nox]
  oxts_span(const double* tox, int nox)
      : empty(nox == 0), first(nox > 0 ? tox[1] : 0), last(nox > 0 ? tox[nox] : 0) {}
};

inline egi_step egi_decide(double t, const oxts_span& span) {
  // No trajectory, no span: whatever its time, the first record ends it.
  if (span.empty) return egi_step::end;
  if (t < span.first) return egi_step::skip;
  if (t > span.last) return egi_step::end;
  // Equal to either end of the span is inside; a NaN time is taken.
  return egi_step::take;
}

/// The EGI loop after the log's first record, through a reader p:
///   bool p.read()      the next record into p's values, false at the log's end;
///   double p.time()    the time of the record read last;
///   void p.full(int j) the capacity maxn is reached before the read for j;
///   void p.take(int j) the record read last is accepted record j;
///   void p.past()      the record read last lies past the span and ends the loop.
/// Returns the count of accepted records (negi).
template <class P>
int run_egi_loop(P& p, const double* tox, int nox, int maxn) {
  const oxts_span span(tox, nox);
  int j = 0;
  for (;;) {
    ++j;
    // Before the read: the run stops once maxn records are in, whether or
    // not another would follow.
    if (j > maxn) p.full(j);
    egi_step s;
    do {
      if (!p.read()) return j - 1;
      s = egi_decide(p.time(), span);
    } while (s == egi_step::skip);
    if (s == egi_step::end) {
      p.past();
      return j - 1;
    }
    p.take(j);
  }
}

/// Whether an EGI time lies inside the OXTS span: a record the loop takes.
inline bool inside_span(double t, const oxts_span& span) {
  return egi_decide(t, span) == egi_step::take;
}

/// The EGI value the altitude difference takes, 1-based like the log's
/// columns: the 4th when the dialogue's logical is true, else the 8th.
constexpr int egi_altitude_value(bool altsel) { return altsel ? 4 : 8; }

/// Where the EGI log's first record goes, read on its own before the loop:
/// its values into first[1..8], except the two altitudes, which go into the
/// loop's record v[1..8] and live on there as its starting values.
inline std::array<in_item, egi_values> first_egi_items(double* first, double* v) {
  return {first + 1, first + 2, first + 3, v + 4, first + 5, first + 6, first + 7, v + 8};
}

/// The capacity that takes a log whole after a capacity's stop: every OXTS
/// record; for the EGI log one more than its records inside the span, as
/// the loop stops before the read that would need the room.
constexpr long long oxts_capacity_taking(long long nox) { return nox; }
constexpr long long egi_capacity_taking(long long inside) { return inside + 1; }

/// Whether an EGI phase with negi accepted records stops.
inline bool too_few_egi(int negi) { return negi < min_egi; }

/// Whether an OXTS record at time t lies inside the EGI window and is draped.
/// Both bounds belong to the window; a NaN time belongs nowhere.
inline bool in_window(double tfirst, double tlast, double t) { return tfirst <= t && t <= tlast; }

}  // namespace nb
