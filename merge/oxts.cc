// merge/oxts.cc: the OXTS trajectory into the run context, and its time-base statistics.
#include "merge/run.h"
#include "textio/format.h"
#include "textio/free_in.h"
#include "textio/free_out.h"
#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {
namespace {

constexpr edit stats_format[] = {lit(" read"),
                                 iw(7),
                                 lit(" oxts data, time interval:"),
                                 fw(9, 4, 2),
                                 slash(),
                                 lit(" average time spacing:"),
                                 fw(6, 3),
                                 lit(" sec, max gap:"),
                                 fw(6, 3),
                                 lit(" sec at"),
                                 fw(9, 4)};

// Reads records until the log ends; nox counts the complete ones.
void read_records(run& r) {
  unit& log = find_unit(10);
  int i = 0;
  for (;;) {
    ++i;
    // Each record starts from zeros, as the zeroed series would give it, and
    // is stored only once the capacity check has passed.
    double v[7] = {};
    const in_item items[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]};
    if (read_free(log, items, true) == read_result::end_of_file) break;
    if (i > r.maxn) stop_run("*** too many pts in oxts file, increase maxn");
    r.tox[i] = v[0];
    r.ox2[i] = v[1];
    r.ox3[i] = v[2];
    r.ox4[i] = v[3];
    r.ox5[i] = v[4];
    r.ox6[i] = v[5];
    // One turn down, once: 180 stays, and 541 only comes down to 181.
    r.ox7[i] = v[6] > 180 ? v[6] - 360 : v[6];
  }
  r.nox = i - 1;
}

}  // namespace

void load_oxts(run& r) {
  unit& con = find_unit(6);
  write_free(con, {});
  write_free(con, {"- Reading OXTS data"});
  read_records(r);

  double sumgap = 0;   // sum of the gaps, seconds
  double maxgap = 0;   // largest gap, seconds
  double tmaxgap = 0;  // time of the record that ends it, hours
  for (int k = 2; k <= r.nox; ++k) {
    const double gap = (r.tox[k] - r.tox[k - 1]) * 3600;
    // A NaN gap is not below 0 and passes; it poisons only the sum.
    if (gap < 0) {
      write_free(con, {r.tox[k]});
      stop_run(" *** time inversion");
    }
    sumgap += gap;
    if (gap > maxgap) {
      maxgap = gap;
      tmaxgap = r.tox[k];
    }
  }
  // An empty log has no last record: its place shows 0 like the first.
  const double tend = r.nox > 0 ? r.tox[r.nox] : 0.0;
  // Over the number of records, not of gaps; 0/0 for an empty log is a NaN.
  write_formatted(con, stats_format, {r.nox, r.tox[1], tend, sumgap / r.nox, maxgap, tmaxgap});
}

}  // namespace nb
