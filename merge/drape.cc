// merge/drape.cc: the OXTS records inside the EGI window, corrected, into navblend.coo.
#include <algorithm>

#include "merge/decisions.h"
#include "merge/run.h"
#include "numerics/lookup.h"
#include "textio/fixed_record.h"
#include "textio/format.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {
namespace {

// The leading slash gives an empty console line before the summary.
constexpr edit summary_format[] = {slash(), lit(" Draped oxts recs output:"), iw(7),
                                   lit(" on navblend.coo")};

// OXTS records corrected before any of them is written: the loop that makes
// them calls nothing, so its tables and its look-up stay in registers.
constexpr int stretch = 256;

// The corrected records of OXTS records from..to inside the EGI window into
// out, in order; returns their count. inside: every one of them is known to
// lie inside the window.
template <bool inside>
int correct(const run& r, ordered_lookup& egi, int from, int to, double (*out)[7]) {
  const double* const difs[6] = {r.dif2, r.dif3, r.dif4, r.dif5, r.dif6, r.dif7};
  const double *const tox = r.tox, *const ox2 = r.ox2, *const ox3 = r.ox3, *const ox4 = r.ox4,
                      *const ox5 = r.ox5, *const ox6 = r.ox6, *const ox7 = r.ox7;
  const double tfirst = r.tfirst, tlast = r.tlast;
  int n = 0;
  for (int k = from; k <= to; ++k) {
    const double t = tox[k];
    if (!inside && !in_window(tfirst, tlast, t)) continue;
    // Past either end of the accepted records the look-up holds the end
    // values, so the window's margins take the first and last corrections.
    double d[6];
    egi.at(t, difs, d);
    double* const c = out[n++];
    c[0] = t;
    c[1] = ox2[k] - d[0];
    c[2] = ox3[k] - d[1];
    c[3] = ox4[k] - d[2];
    c[4] = ox5[k] - d[3];
    c[5] = ox6[k] - d[4];
    c[6] = wrap_degrees(ox7[k] - d[5]);
  }
  return n;
}

// Written in order, each checked for an interrupt before it goes: a failing
// write leaves the records before it, as when each was written as soon as it
// was made. Laid two at a time by a writer compiled in (flatten), so no record
// costs a call; kept out of drape, whose loop it would crowd.
[[gnu::noinline, gnu::flatten]] void write_corrected(unit& coo, const double (*records)[7], int n) {
  write_fixed_records<record_format>(coo, records, n);
}

}  // namespace

int drape(run& r) {
  unit& coo = find_unit(unit_coo);
  // The OXTS times come in order, so each look-up starts where the last ended.
  ordered_lookup egi(r.tegi, r.negi, r.tegi_ordered);
  // Times known to be in order have the window's records in one run of
  // them, found by halving: from the first at tfirst or later to the last at
  // tlast or earlier. A NaN end leaves none in the window; in_window says so
  // record by record.
  int first = 1, last = r.nox;
  const bool one_run = r.tox_ordered && r.tfirst == r.tfirst && r.tlast == r.tlast;
  if (one_run) {
    const double* const begin = r.tox + 1;
    const double* const end = r.tox + r.nox + 1;
    first = static_cast<int>(std::lower_bound(begin, end, r.tfirst) - r.tox);
    last = static_cast<int>(std::upper_bound(begin, end, r.tlast) - r.tox) - 1;
  }
  int ndrape = 0;  // records written
  double corrected[stretch][7];
  for (int from = first; from <= last; from += stretch) {
    const int to = std::min(last, from + stretch - 1);
    const int n = one_run ? correct<true>(r, egi, from, to, corrected)
                          : correct<false>(r, egi, from, to, corrected);
    write_corrected(coo, corrected, n);
    ndrape += n;
  }
  write_formatted(find_unit(unit_output), summary_format, {ndrape});
  return ndrape;
}

}  // namespace nb
