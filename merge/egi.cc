// merge/egi.cc: the EGI records inside the OXTS span, their differences and navblend.dif.
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string_view>

#include "merge/decisions.h"
#include "merge/log_record.h"
#include "merge/run.h"
#include "numerics/lookup.h"
#include "textio/fixed_record.h"
#include "textio/format.h"
#include "textio/free_in.h"
#include "textio/free_out.h"
#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {
namespace {

// The first and the third literal end in a blank.
constexpr edit stats_format[] = {lit(" number of egi data read in oxts time interval: "),
                                 iw(7),
                                 slash(),
                                 lit(" average time spacing: "),
                                 fw(6, 3),
                                 lit(" sec, max gap:"),
                                 fw(6, 3),
                                 lit(" sec at "),
                                 fw(8, 4)};

// The eight values of an EGI record, 1-based like the log's columns. Every
// read of the loop overwrites them, so a value a record leaves out keeps what
// the record before it gave.
struct egi_record {
  double v[9] = {};
};

// Spacing of the accepted records; gaps in seconds, tmaxgap in hours.
struct spacing {
  double tprev = 0;
  double sumgap = 0;
  double maxgap = 0;
  double tmaxgap = 0;
  bool ordered = true;  // no accepted time so far is NaN or below the one before

  // Accepted record j at time t. The first gap reaches back to the log's
  // first record: it counts in the sum but never as the largest. Times are
  // not checked for order: an earlier record gives a negative gap.
  void add(int j, double t) {
    const double gap = (t - tprev) * seconds_per_hour;
    sumgap += gap;
    if (gap > maxgap && j > 1) {
      maxgap = gap;
      tmaxgap = t;
    }
    // A gap of 0 or more is a number: neither time is NaN, and t is not the
    // smaller (the product by 3600 keeps the sign of the difference). The
    // first accepted time's gap reaches back to a record not kept, so only
    // whether it is a number counts.
    if (j > 1 ? !(gap >= 0) : t != t) ordered = false;
    tprev = t;
  }
};

// Accepted record j: its time and the six differences OXTS minus EGI, into
// d and into the series. The OXTS channels ox come in from the caller, and
// the record is written from d: the series live behind pointers, which a
// call would make the compiler load again.
void difference(run& r, ordered_lookup& oxts, const double* const ox[6], int j, const egi_record& e,
                double alt, double d[7]) {
  const double t = e.v[1];
  double o[6];
  oxts.at(t, ox, o);
  d[0] = t;
  d[1] = o[0] - e.v[2];
  d[2] = o[1] - e.v[3];
  d[3] = o[2] - alt;
  d[4] = o[3] - e.v[5];
  d[5] = o[4] - e.v[6];
  // Once each way: exactly -180 and exactly 180 stay.
  d[6] = wrap_degrees(o[5] - e.v[7]);
  r.tegi[j] = d[0];
  r.dif2[j] = d[1];
  r.dif3[j] = d[2];
  r.dif4[j] = d[3];
  r.dif5[j] = d[4];
  r.dif6[j] = d[5];
  r.dif7[j] = d[6];
}

// The rest of the EGI log after the capacity's stop, through the phase's
// loop again: it counts the records inside the span and keeps none. Its
// values start as the merge's last read left them, as the merge's would.
struct egi_count {
  reading_on log;
  egi_record e;
  bool beyond = false;  // more records than any capacity takes
  // Where each read puts its values; e stays in place, so they are set once.
  const in_item items[egi_values] = {&e.v[1], &e.v[2], &e.v[3], &e.v[4],
                                     &e.v[5], &e.v[6], &e.v[7], &e.v[8]};

  bool read() { return !beyond && log.read(items); }
  double time() const { return e.v[1]; }
  void full(int) { beyond = true; }
  void past() {}
  void take(int) {}
};

// The loop's reader: each accepted record's gap, differences and record
// of navblend.dif; the capacity's stop ends the run.
struct egi_reader {
  run& r;
  unit& log;
  unit& dif;
  egi_record& e;
  spacing s;
  ordered_lookup oxts;
  const double* const* ox;
  // The altitude the differences take: e.v[4] or e.v[8], chosen once.
  const double* alt = &e.v[egi_altitude_value(r.altsel != 0)];
  long reads = 0;            // calls of read, the one that met the end too
  bool ended_past = false;   // the loop ended at a record past the span
  bool plain = false;        // the record read last was a plain one
  bool times_finite = true;  // every accepted time so far is finite
  // Where each read puts its values: e never moves, so they are set once.
  const in_item items[egi_values] = {&e.v[1], &e.v[2], &e.v[3], &e.v[4],
                                     &e.v[5], &e.v[6], &e.v[7], &e.v[8]};

  bool read() {
    ++reads;
    const log_record got = read_log_record(log, items);
    plain = got == log_record::plain;
    return got != log_record::end;
  }
  double time() const { return e.v[1]; }
  // The capacity is reached before the read for record j: the log may hold
  // more records inside the span, which a user needs to know to ask for a
  // capacity that takes them all.
  [[noreturn]] void full(int j) {
    begin_stop(egi_full_stop);
    egi_count rest{{log}, e};
    const long long held = j - 1;
    const long long negi =
        held + run_egi_loop(rest, r.tox, r.nox, static_cast<int>(max_capacity - 1 - held));
    end_at_capacity(log.name, " lie inside the OXTS span", negi, egi_capacity_taking(negi),
                    rest.log.failed || rest.beyond);
  }
  void past() { ended_past = true; }
  void take(int j) {
    // A plain record's time is finite; another's may be kept from before.
    if (!plain) [[unlikely]]
      times_finite = times_finite && std::isfinite(e.v[1]);
    s.add(j, e.v[1]);
    double d[7];
    difference(r, oxts, ox, j, e, *alt, d);
    // Written at once: a later stop leaves every record so far in the file.
    write_fixed_record<record_format>(dif, d);
  }
};

// A time in hours as short as it reads back exactly.
std::string_view hours_text(double t, std::span<char> out) {
  const auto end = std::to_chars(out.data(), out.data() + out.size(), t).ptr;
  return {out.data(), static_cast<std::size_t>(end - out.data())};
}

// After the stop for too few records: what the EGI log held against the
// OXTS span, from what the phases know already.
void tell_too_few(const run& r, std::string_view file) {
  char text[message_capacity];
  char a[32], b[32], c[32], d[32];
  std::string_view accepted = r.negi == 1 ? "1 record lies" : "0 records lie";
  std::size_t n = 0;
  if (r.nox == 0)
    n = join_text({"navblend: ", file, ": the OXTS log holds no record, so no span to read in"},
                  text);
  else if (r.egi_reads <= 1)
    n = join_text({"navblend: ", file, ": ", accepted, " inside the OXTS span of ",
                   hours_text(r.tox[1], a), " to ", hours_text(r.tox[r.nox], b),
                   " h; its only record is at ", hours_text(r.tfirst, c), " h"},
                  text);
  else
    n = join_text(
        {"navblend: ", file, ": ", accepted, " inside the OXTS span of ", hours_text(r.tox[1], a),
         " to ", hours_text(r.tox[r.nox], b), " h; its first record is at ",
         hours_text(r.tfirst, c), " h and the last one read at ", hours_text(r.tlast, d), " h"},
        text);
  write_error_line({text, n});
}

}  // namespace

void load_egi(run& r) {
  unit& con = find_unit(unit_output);
  unit& log = find_unit(unit_egi);
  unit& dif = find_unit(unit_dif);
  write_free(con, {});
  write_free(con, {"- Reading EGI data"});

  // The first record only opens the window and the first gap; of its other
  // values the two altitudes alone live on, as the loop's starting values.
  egi_record e;
  double first[9] = {};
  read_free(log, first_egi_items(first, e.v), false);
  r.tfirst = first[1];

  const double* const ox[6] = {r.ox2, r.ox3, r.ox4, r.ox5, r.ox6, r.ox7};
  // The EGI times come in order, so each look-up starts where the last ended.
  egi_reader reader{r, log, dif, e, {}, ordered_lookup(r.tox, r.nox, r.tox_ordered), ox};
  reader.s.tprev = first[1];
  r.negi = run_egi_loop(reader, r.tox, r.nox, r.maxn);
  // The first record's read, and every read of the loop but one that met
  // the log's end.
  r.egi_reads = 1 + reader.reads - (reader.ended_past ? 0 : 1);
  const spacing& s = reader.s;
  r.tegi_finite = reader.times_finite;
  r.tegi_ordered = s.ordered;
  // The time the loop read last: the record past the span, the log's last
  // record, or the first number of a record the log cut short.
  r.tlast = e.v[1];

  write_formatted(con, stats_format, {r.negi, s.sumgap / r.negi, s.maxgap, s.tmaxgap});
  if (too_few_egi(r.negi)) {
    begin_stop(too_few_stop);
    tell_too_few(r, log.name);
    end_run();
  }
}

}  // namespace nb
