// merge/quality_offset.cc: the time offset between the two logs, read from
// the trajectories themselves.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "merge/decisions.h"
#include "merge/quality.h"
#include "numerics/rlin.h"

namespace nb {

namespace {

// Fewer records than this tell nothing worth a figure.
constexpr long fewest_records = 10;
// The step of the velocity's central difference, seconds: long enough that
// the OXTS log's own noise does not swamp it, short against a turn.
constexpr double velocity_step = 0.25;
// The shifts searched before the fit: half a minute either way (leap
// seconds, a logger's buffer) and the same around whole hours (a time zone).
constexpr double search_seconds = 30;
constexpr int search_hours = 12;
// Records the search looks at: enough for a drive's shape, few enough to
// stay fast on a full log.
constexpr long search_records = 2000;
// Records the fit takes, evenly spread: a full log at 100 Hz would only
// shrink an uncertainty far below what its bias allows.
constexpr long fit_records = 20000;
// Unit velocities whose mean is this long point one way: a turn of some
// 30 degrees in all, or less. Below a fifth of the usual speed the
// direction is noise.
constexpr double one_direction = 0.98;
constexpr double slow_fraction = 0.2;

// Channels 2 and 3 of the OXTS track, in the frame's units, at times that
// come in order: rlin's line on the bracket a walk from the last one finds.
struct track {
  const merge_inputs& in;
  const local_frame& f;
  double lo, hi;  // the times the track answers for, hours (the step inside)
  double step;    // the velocity's step, hours

  struct cursor {
    int i = 1;
  };
  // t inside [tox[1], tox[nox]]; queries of one cursor in order.
  void at(cursor& k, double t, double p[2]) const {
    const double* tox = in.tox.data();
    const int last = in.nox() - 1;
    while (k.i < last && tox[k.i + 1] <= t) ++k.i;
    while (k.i > 1 && tox[k.i] > t) --k.i;
    const double q = rlin_quotient(t, tox, k.i);
    for (int c = 0; c < 2; ++c) {
      const double* y = in.ox[c].data();
      p[c] = rlin_line(y[k.i], y[k.i + 1], q) * f.per_unit[c];
    }
  }
  bool covers(double t) const { return lo <= t && t <= hi; }
  // Units per second, from two cursors that walk along with the queries.
  void velocity(cursor& before, cursor& after, double t, double v[2]) const {
    double a[2], b[2];
    at(before, t - step, a);
    at(after, t + step, b);
    for (int c = 0; c < 2; ++c) v[c] = (b[c] - a[c]) / (2 * step * seconds_per_hour);
  }
};

// The spread of the differences OXTS minus EGI, each channel about its own
// mean, with the EGI times shifted by dt seconds; records every `stride`.
// Negative when too few records stay inside the track.
double misfit(const track& tr, const merge_inputs& in, double dt, long stride, long wanted) {
  double sum[2] = {0, 0}, sq[2] = {0, 0};
  long n = 0;
  track::cursor k;
  for (long j = 1; j <= in.negi(); j += stride) {
    const double t = in.tegi[static_cast<std::size_t>(j)] + dt / seconds_per_hour;
    if (!tr.covers(t)) continue;
    double p[2];
    tr.at(k, t, p);
    for (int c = 0; c < 2; ++c) {
      const double d = p[c] - in.egi[c][static_cast<std::size_t>(j)] * tr.f.per_unit[c];
      sum[c] += d;
      sq[c] += d * d;
    }
    ++n;
  }
  // Half the records at least: a shift that leaves a few would fit by chance.
  if (n < fewest_records || 2 * n < wanted) return -1;
  double m = 0;
  for (int c = 0; c < 2; ++c)
    m += (sq[c] - sum[c] * sum[c] / static_cast<double>(n)) / static_cast<double>(n);
  return m;
}

// Whether the horizontal track keeps one direction at the EGI times.
bool one_way(const track& tr, const merge_inputs& in, long stride, bool& standing) {
  std::vector<double> vs;
  std::vector<double> speeds;
  track::cursor before, after;
  for (long j = 1; j <= in.negi(); j += stride) {
    const double t = in.tegi[static_cast<std::size_t>(j)];
    if (!tr.covers(t)) continue;
    double v[2];
    tr.velocity(before, after, t, v);
    vs.push_back(v[0]);
    vs.push_back(v[1]);
    speeds.push_back(std::hypot(v[0], v[1]));
  }
  standing = true;
  if (speeds.empty()) return true;
  std::vector<double> sorted = speeds;
  auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), mid, sorted.end());
  const double usual = *mid;
  if (!(usual > 0)) return true;
  standing = false;
  double sum[2] = {0, 0};
  long n = 0;
  for (std::size_t k = 0; k < speeds.size(); ++k) {
    if (!(speeds[k] > slow_fraction * usual)) continue;
    sum[0] += vs[2 * k] / speeds[k];
    sum[1] += vs[2 * k + 1] / speeds[k];
    ++n;
  }
  return n == 0 || std::hypot(sum[0], sum[1]) / static_cast<double>(n) > one_direction;
}

// The best shift on a grid of half the EGI spacing, or NaN when none fits.
double search(const track& tr, const merge_inputs& in, double spacing) {
  const long stride = std::max(1L, in.negi() / search_records);
  const long wanted = (in.negi() + stride - 1) / stride;
  const double grid = std::max(spacing / 2, velocity_step);
  const int steps = static_cast<int>(search_seconds / grid);
  double best = std::numeric_limits<double>::quiet_NaN(), best_misfit = 0;
  for (int h = -search_hours; h <= search_hours; ++h)
    for (int g = -steps; g <= steps; ++g) {
      const double dt = h * seconds_per_hour + g * grid;
      const double m = misfit(tr, in, dt, stride, wanted);
      if (m < 0) continue;
      if (std::isnan(best) || m < best_misfit) {
        best = dt;
        best_misfit = m;
      }
    }
  return best;
}

// One step of the least squares of the differences against the velocity,
// a bias per channel, at shift dt: the correction to dt, and the sums for
// its uncertainty.
struct fit_step {
  double change = 0;  // seconds
  double sxx = 0;     // the velocity's spread, (units/s)^2
  double rss = 0;     // the residuals' sum of squares after the step
  long n = 0;
};

fit_step fit(const track& tr, const merge_inputs& in, double dt) {
  std::vector<double> d[2], v[2];
  const int stride = static_cast<int>(std::max(1L, (in.negi() + fit_records - 1) / fit_records));
  track::cursor at, before, after;
  for (int j = 1; j <= in.negi(); j += stride) {
    const double t = in.tegi[static_cast<std::size_t>(j)] + dt / seconds_per_hour;
    if (!tr.covers(t)) continue;
    double p[2], w[2];
    tr.at(at, t, p);
    tr.velocity(before, after, t, w);
    for (int c = 0; c < 2; ++c) {
      d[c].push_back(p[c] - in.egi[c][static_cast<std::size_t>(j)] * tr.f.per_unit[c]);
      v[c].push_back(w[c]);
    }
  }
  fit_step s;
  s.n = static_cast<long>(d[0].size());
  if (s.n < fewest_records) return s;
  double sxy = 0, syy = 0;
  for (int c = 0; c < 2; ++c) {
    double md = 0, mv = 0;
    for (std::size_t i = 0; i < d[c].size(); ++i) {
      md += d[c][i];
      mv += v[c][i];
    }
    md /= static_cast<double>(s.n);
    mv /= static_cast<double>(s.n);
    for (std::size_t i = 0; i < d[c].size(); ++i) {
      const double x = v[c][i] - mv, y = d[c][i] - md;
      s.sxx += x * x;
      sxy += x * y;
      syy += y * y;
    }
  }
  if (!(s.sxx > 0)) return s;
  // d(dt + e) = d(dt) + v e: the e that leaves the least spread.
  s.change = -sxy / s.sxx;
  s.rss = std::max(0.0, syy - sxy * sxy / s.sxx);
  return s;
}

// A cause for a shift near whole hours or whole seconds.
std::string cause_of(double dt, double sigma) {
  const double hours = std::round(dt / seconds_per_hour);
  if (hours != 0 && std::fabs(dt - hours * seconds_per_hour) < search_seconds)
    return "near " + std::to_string(static_cast<long>(hours)) +
           " whole hours: the logs' clocks are in different time zones";
  const double whole = std::round(dt);
  constexpr double gps_utc = 18;  // leap seconds between GPS time and UTC since 2017
  if (whole == 0 || std::fabs(dt - whole) > std::max(3 * sigma, 0.05)) return {};
  if (std::fabs(whole) == gps_utc)
    return "18 whole seconds: one log is in GPS time, the other in UTC (18 leap seconds)";
  return "near " + std::to_string(static_cast<long>(whole)) +
         " whole seconds: a leap-second count (GPS time runs 18 s ahead of UTC)";
}

}  // namespace

time_offset estimate_time_offset(const merge_inputs& in, const local_frame& f) {
  time_offset r;
  const int nox = in.nox();
  if (nox < 2 || in.negi() < fewest_records) {
    r.why = "too few records";
    return r;
  }
  const double span = in.tox[static_cast<std::size_t>(nox)] - in.tox[1];
  const double oxts_step = span / (nox - 1);
  const double step = std::max(velocity_step / seconds_per_hour, oxts_step);
  const track tr{in, f, in.tox[1] + step, in.tox[static_cast<std::size_t>(nox)] - step, step};
  const double spacing = in.egi_spacing > 0 ? in.egi_spacing : 1;

  bool standing = false;
  const long stride = std::max(1L, in.negi() / search_records);
  if (one_way(tr, in, stride, standing)) {
    r.why = standing ? "the track does not move, so a time offset shows nowhere"
                     : "the track keeps one direction, where a time offset cannot be told from "
                       "a position bias";
    return r;
  }
  double dt = search(tr, in, spacing);
  if (std::isnan(dt)) {
    r.why = "no shift leaves enough EGI records on the OXTS track";
    return r;
  }
  fit_step s;
  // Each step is nearly exact: a few reach the fit's own precision.
  for (int k = 0; k < 8; ++k) {
    s = fit(tr, in, dt);
    if (s.n < fewest_records || !(s.sxx > 0)) {
      r.why = "the track's velocity changes too little to tell a time offset";
      return r;
    }
    dt += s.change;
    if (std::fabs(s.change) < 1e-6) break;
  }
  r.used = s.n;
  // Two channels, each with its bias, and the shift.
  r.sigma = std::sqrt(s.rss / static_cast<double>(2 * s.n - 3) / s.sxx);
  r.seconds = dt;
  if (!(r.sigma <= spacing / 2)) {
    r.why = "the track's velocity changes too little to tell a time offset";
    return r;
  }
  r.how = time_offset::state::found;
  r.why = cause_of(dt, r.sigma);
  return r;
}

}  // namespace nb
