// merge/oxts.cc: the OXTS trajectory into the run context, and its time-base statistics.
#include <algorithm>
#include <cmath>

#include "merge/decisions.h"
#include "merge/log_record.h"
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

// The rest of the OXTS log after the capacity's stop, through the phase's
// loop again: it counts the records and keeps none.
struct oxts_count {
  reading_on log;
  bool beyond = false;  // more records than any capacity takes

  bool read(double* v) {
    const in_item items[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]};
    return !beyond && log.read(items);
  }
  void full(int) { beyond = true; }
  void keep(int, const double*) {}
};

// The OXTS log through the phase's loop: records into the series, the
// capacity's stop ending the run.
struct oxts_reader {
  run& r;
  unit& log;
  double* at = nullptr;  // the values the items point to
  in_item items[oxts_values] = {at, at, at, at, at, at, at};
  bool finite = true;  // every value held so far is finite

  bool read(double* v) {
    // The loop reads every record into the same values: their places are
    // set at the first read only.
    if (v != at) [[unlikely]] {
      at = v;
      for (int k = 0; k < oxts_values; ++k) items[k] = &v[k];
    }
    const log_record got = read_log_record(log, items);
    // A plain record's values are finite: only the others need a look.
    if (got == log_record::other) [[unlikely]]
      finite = finite && std::all_of(v, v + oxts_values, [](double x) { return std::isfinite(x); });
    return got != log_record::end;
  }
  // Record i does not fit: the log holds it and whatever follows, which a
  // user needs to know to ask for a capacity that takes them all.
  [[noreturn]] void full(int i) {
    begin_stop(oxts_full_stop);
    oxts_count rest{{log}};
    const long long nox =
        i + static_cast<long long>(read_oxts_records(rest, static_cast<int>(max_capacity - i)));
    end_at_capacity(log.name, "", nox, oxts_capacity_taking(nox), rest.log.failed || rest.beyond);
  }
  void keep(int i, const double* v) {
    // Where the record began, for the line after a time inversion.
    r.work[i] = static_cast<double>(last_read_line(log.in));
    r.tox[i] = v[0];
    r.ox2[i] = v[1];
    r.ox3[i] = v[2];
    r.ox4[i] = v[3];
    r.ox5[i] = v[4];
    r.ox6[i] = v[5];
    // One turn down, once: 180 stays, and 541 only comes down to 181.
    r.ox7[i] = v[6] > 180 ? v[6] - 360 : v[6];
  }
};

}  // namespace

void load_oxts(run& r) {
  unit& con = find_unit(unit_output);
  write_free(con, {});
  write_free(con, {"- Reading OXTS data"});
  unit& log = find_unit(unit_oxts);
  // Before the first record touches the series.
  ask_huge_pages(r, log);
  oxts_reader reader{r, log};
  r.nox = read_oxts_records(reader, r.maxn);
  r.ox_finite = reader.finite;

  double sumgap = 0;  // sum of the gaps, seconds
  double maxgap = 0;  // largest gap, seconds
  int kmax = 0;       // the record that ends it; 0: no gap above 0
  // The record's index, not its time, is kept: a choice of one integer in
  // the loop, the time looked up once after it.
  const int back = first_time_inversion(r.tox, r.nox, [&](int k, double gap) {
    sumgap += gap;
    if (gap > maxgap) {
      maxgap = gap;
      kmax = k;
    }
  });
  const double tmaxgap = kmax > 0 ? r.tox[kmax] : 0.0;  // hours
  if (back > 0) {
    write_free(con, {r.tox[back]});
    begin_stop(time_inversion_stop);
    char where[message_capacity];
    const auto line = static_cast<long>(r.work[back]);
    write_error_line(
        {where, compose_record_line(find_unit(unit_oxts).name, line, where, sizeof where)});
    end_run();
  }
  // No gap went back, and the sum of the gaps is a number only when none
  // of them is NaN: then every time is a number and none is below the one
  // before it. A lone record has no gap to show that its time is NaN.
  r.tox_ordered = sumgap == sumgap && !(r.nox == 1 && r.tox[1] != r.tox[1]);
  // An empty log has no last record: its place shows 0 like the first.
  const double tend = r.nox > 0 ? r.tox[r.nox] : 0.0;
  // Over the number of records, not of gaps; 0/0 for an empty log is a NaN.
  write_formatted(con, stats_format, {r.nox, r.tox[1], tend, sumgap / r.nox, maxgap, tmaxgap});
}

}  // namespace nb
