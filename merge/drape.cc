// merge/drape.cc: the OXTS records inside the EGI window, corrected, into navblend.coo.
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

}  // namespace

int drape(run& r) {
  unit& coo = find_unit(unit_coo);
  const double* const difs[6] = {r.dif2, r.dif3, r.dif4, r.dif5, r.dif6, r.dif7};
  // The OXTS times come in order, so each look-up starts where the last ended.
  ordered_lookup egi(r.tegi, r.negi, r.tegi_ordered);
  int ndrape = 0;  // records written
  for (int k = 1; k <= r.nox; ++k) {
    const double t = r.tox[k];
    if (!in_window(r.tfirst, r.tlast, t)) continue;
    // Past either end of the accepted records the look-up holds the end
    // values, so the window's margins take the first and last corrections.
    double d[6];
    egi.at(t, difs, d);
    const double h = wrap_degrees(r.ox7[k] - d[5]);
    write_fixed_record<record_format>(coo, {t, r.ox2[k] - d[0], r.ox3[k] - d[1], r.ox4[k] - d[2],
                                            r.ox5[k] - d[3], r.ox6[k] - d[4], h});
    ++ndrape;
  }
  write_formatted(find_unit(unit_output), summary_format, {ndrape});
  return ndrape;
}

}  // namespace nb
