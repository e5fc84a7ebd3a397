// merge/quality.cc: the merge's series rebuilt by its own kernels, and the
// figures of the report in metres.
#include "merge/quality.h"

#include <charconv>
#include <cmath>

#include "merge/decisions.h"
#include "merge/run.h"
#include "numerics/lookup.h"
#include "numerics/rlin.h"

namespace nb {

namespace {

constexpr double pi = 3.14159265358979323846;
// The WGS 84 ellipsoid: semi-major axis in metres and flattening.
constexpr double wgs84_a = 6378137.0;
constexpr double wgs84_f = 1 / 298.257223563;

// Letters, digits, slash, underscore and percent are the only characters a unit name may hold. An
// empty name passes, since the loop has nothing to refuse, so "deg,,m" is accepted.
bool unit_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '_' || c == '%';
}

// The six channels of one record through ordered_lookup's table form.
struct six {
  // Pointers into each vector's storage, not copies: the vectors must outlive this object and must
  // not grow while it is used.
  const double* p[6];
  explicit six(const std::vector<double> (&v)[6]) {
    for (int c = 0; c < 6; ++c) p[c] = v[c].data();
  }
};

// Two passes: the mean first, so that the spread of values far from 0 (a
// latitude difference of a few metres) keeps its digits.
template <class Value>
spread spread_of(long n, Value&& at) {
  // at() is called twice per index, once in each pass, and must give the same value and time both
  // times.
  spread s;
  s.n = n;
  // With no values only n is set; every other field keeps spread's defaults.
  if (n == 0) return s;
  double sum = 0, sq = 0;
  for (long i = 0; i < n; ++i) {
    double t;
    const double v = at(i, t);
    sum += v;
    sq += v * v;
    // The largest value is chosen by magnitude but keeps its sign, and on a tie the earlier one
    // stays.
    if (i == 0 || std::fabs(v) > std::fabs(s.largest)) {
      s.largest = v;
      s.t_largest = t;
    }
  }
  s.mean = sum / static_cast<double>(n);
  double dev = 0;
  for (long i = 0; i < n; ++i) {
    double t;
    const double d = at(i, t) - s.mean;
    dev += d * d;
  }
  // Both figures divide by n, not n - 1. The rms uses the raw values: for 2 and 4 the mean is 3,
  // sd is 1 and rms is sqrt(10), about 3.162.
  s.sd = std::sqrt(dev / static_cast<double>(n));
  s.rms = std::sqrt(sq / static_cast<double>(n));
  return s;
}

void put_number(std::string& out, double v) {
  char buf[32];
  // to_chars writes the shortest text that reads back to the same double, with no terminator, so
  // only buf up to r.ptr is appended.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// Each series starts with one unused 0 at index 0, matching the 1-based indexing the kernels use.
merge_inputs::merge_inputs() {
  for (auto& v : ox) v.assign(1, 0.0);
  for (auto& v : egi) v.assign(1, 0.0);
}

// Names are filled into a copy, so on failure out is left as it was. Fewer than five names leave
// the remaining units unchanged. A sixth name reaches k == 5 and fails.
bool parse_units(std::string_view text, channel_units& out) {
  channel_units u = out;
  int k = 0;
  for (;;) {
    if (k == 5) return false;
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    for (char c : name)
      if (!unit_char(c)) return false;
    u.u[k++] = std::string(name);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  out = u;
  return true;
}

// dif is sized negi + 1 for 1-based EGI indices. coo starts with only its index-0 placeholder and
// grows by one entry per OXTS record inside the window.
merge_series rebuild_merge(const merge_inputs& in) {
  merge_series s;
  const int nox = in.nox(), negi = in.negi();
  for (int c = 0; c < 6; ++c) {
    s.dif[c].assign(static_cast<std::size_t>(negi) + 1, 0.0);
    s.coo[c].assign(1, 0.0);
  }
  if (negi > 0 && nox > 0) {
    // As the EGI phase differences them: one look-up of the six channels.
    const six ox(in.ox);
    ordered_lookup oxts(in.tox.data(), nox);
    for (int j = 1; j <= negi; ++j) {
      double o[6];
      oxts.at(in.tegi[j], ox.p, o);
      for (int c = 0; c < 5; ++c) s.dif[c][j] = o[c] - in.egi[c][j];
      s.dif[5][j] = wrap_degrees(o[5] - in.egi[5][j]);
    }
  }
  // smooth starts as a copy of dif. With too few EGI records, or tau of 0 or less, it stays equal
  // to dif, and in the first case coo stays empty past its placeholder.
  for (int c = 0; c < 6; ++c) s.smooth[c] = s.dif[c];
  if (too_few_egi(negi)) return s;
  if (in.tau > 0) {
    // The merge's own smoothing, on a context that holds only what it reads.
    run r{};
    r.negi = negi;
    r.tau = in.tau;
    series* const difs[6] = {&r.dif2, &r.dif3, &r.dif4, &r.dif5, &r.dif6, &r.dif7};
    // The pointers aim into s.smooth, so smooth() overwrites those vectors in place.
    for (int c = 0; c < 6; ++c) *difs[c] = s.smooth[c].data();
    smooth(r);
  }
  const six d(s.smooth);
  ordered_lookup egi(in.tegi.data(), negi);
  const auto most = static_cast<std::size_t>(nox) + 1;
  s.window.reserve(most);
  s.tcoo.reserve(most);
  for (auto& v : s.coo) v.reserve(most);
  for (int k = 1; k <= nox; ++k) {
    const double t = in.tox[k];
    // Records outside the EGI window are skipped; window keeps each kept record's original index
    // k, which is needed later to pair a correction with its raw OXTS values.
    if (!in_window(in.tfirst, in.tlast, t)) continue;
    double o[6];
    egi.at(t, d.p, o);
    s.window.push_back(k);
    s.tcoo.push_back(t);
    // The corrected value is the OXTS value minus the smoothed difference looked up at that
    // record's time.
    for (int c = 0; c < 5; ++c) s.coo[c].push_back(in.ox[c][k] - o[c]);
    s.coo[5].push_back(wrap_degrees(in.ox[5][k] - o[5]));
  }
  return s;
}

local_frame frame_of(const merge_inputs& in, const channel_units& units) {
  local_frame f;
  f.metres = units.local_metres();
  static constexpr const char* plain[6] = {"channel 2", "channel 3", "channel 4",
                                           "channel 5", "channel 6", "heading"};
  for (int c = 0; c < 5; ++c) {
    f.name[c] = plain[c];
    f.unit[c] = units.u[c];
  }
  f.name[5] = plain[5];
  f.unit[5] = "deg";
  if (!f.metres) return f;
  // The k == 1 tests seed lo and hi from the first record. With no records the centre stays at 0.
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  for (int k = 1; k <= in.nox(); ++k)
    for (int c = 0; c < 2; ++c) {
      const double v = in.ox[c][k];
      if (k == 1 || v < lo[c]) lo[c] = v;
      if (k == 1 || v > hi[c]) hi[c] = v;
    }
  f.centre_lat = (lo[0] + hi[0]) / 2;
  f.centre_lon = (lo[1] + hi[1]) / 2;
  // Radii of curvature at the centre: along the meridian and across it.
  const double e2 = wgs84_f * (2 - wgs84_f);
  const double s = std::sin(f.centre_lat * pi / 180);
  const double w = 1 - e2 * s * s;
  const double meridian = wgs84_a * (1 - e2) / (w * std::sqrt(w));
  const double normal = wgs84_a / std::sqrt(w);
  f.per_unit[0] = meridian * pi / 180;
  f.per_unit[1] = normal * std::cos(f.centre_lat * pi / 180) * pi / 180;
  f.name[0] = "north";
  f.name[1] = "east";
  f.name[2] = "up";
  for (int c = 0; c < 3; ++c) f.unit[c] = "m";
  return f;
}

// Only EGI times within the corrected track's first and last time are used. The look-up would
// clamp anything outside that span, and a NaN time fails both tests. spanned records which EGI
// index each entry of after belongs to.
void residual_after(const merge_inputs& in, const merge_series& s, std::vector<int>& spanned,
                    std::vector<double> (&after)[6]) {
  const int ncoo = s.ncoo();
  if (ncoo == 0) return;
  const six coo(s.coo);
  ordered_lookup track(s.tcoo.data(), ncoo);
  spanned.reserve(static_cast<std::size_t>(in.negi()));
  for (auto& v : after) v.reserve(static_cast<std::size_t>(in.negi()));
  for (int j = 1; j <= in.negi(); ++j) {
    const double t = in.tegi[static_cast<std::size_t>(j)];
    if (!(s.tcoo[1] <= t && t <= s.tcoo[static_cast<std::size_t>(ncoo)])) continue;
    double o[6];
    track.at(t, coo.p, o);
    spanned.push_back(j);
    for (int c = 0; c < 5; ++c) after[c].push_back(o[c] - in.egi[c][static_cast<std::size_t>(j)]);
    after[5].push_back(wrap_degrees(o[5] - in.egi[5][static_cast<std::size_t>(j)]));
  }
}

quality assess(const merge_inputs& in, const merge_series& s, const channel_units& units) {
  quality q;
  q.frame = frame_of(in, units);
  const local_frame& f = q.frame;
  q.oxts_records = in.nox();
  q.egi_records = in.negi();
  q.corrected = s.ncoo();
  q.tau = in.tau;
  q.egi_spacing = in.egi_spacing;
  q.altitude_column = in.altitude_fourth ? 4 : 8;
  const long negi = in.negi();
  for (int c = 0; c < 6; ++c)
    q.before[c] = spread_of(negi, [&](long i, double& t) {
      t = in.tegi[static_cast<std::size_t>(i) + 1];
      return s.dif[c][static_cast<std::size_t>(i) + 1] * f.per_unit[c];
    });

  std::vector<int> spanned;
  std::vector<double> after[6];
  residual_after(in, s, spanned, after);
  const int ncoo = s.ncoo();
  for (int c = 0; c < 6; ++c)
    q.after[c] = spread_of(static_cast<long>(spanned.size()), [&](long i, double& t) {
      const auto u = static_cast<std::size_t>(i);
      t = in.tegi[static_cast<std::size_t>(spanned[u])];
      return after[c][u] * f.per_unit[c];
    });

  // For each channel this finds the rms of the corrections, the largest one, and the largest jump
  // between consecutive corrected records, timed at the later record.
  for (int c = 0; c < 6; ++c) {
    correction_spread& r = q.correction[c];
    r.n = ncoo;
    double sq = 0, prev = 0;
    for (int m = 1; m <= ncoo; ++m) {
      const auto u = static_cast<std::size_t>(m);
      const double raw = s.coo[c][u] - in.ox[c][static_cast<std::size_t>(s.window[u])];
      const double v = (c == 5 ? wrap_degrees(raw) : raw) * f.per_unit[c];
      sq += v * v;
      if (m == 1 || std::fabs(v) > std::fabs(r.largest)) {
        r.largest = v;
        r.t_largest = s.tcoo[u];
      }
      if (m > 1 && std::fabs(v - prev) > r.step) {
        r.step = std::fabs(v - prev);
        r.t_step = s.tcoo[u];
      }
      prev = v;
    }
    // With no corrected records rms keeps its default rather than computing 0/0.
    if (ncoo > 0) r.rms = std::sqrt(sq / ncoo);
  }

  q.offset = estimate_time_offset(in, f);
  // A few record spacings of latency are common; more points to a clock
  // set wrong.
  constexpr double few_spacings = 3;
  // A spacing of 0 or less falls back to 1. A spacing of 0.1 makes the limit 0.3.
  const double spacing = in.egi_spacing > 0 ? in.egi_spacing : 1;
  if (q.offset.how == time_offset::state::found &&
      std::fabs(q.offset.seconds) > few_spacings * spacing) {
    std::string w = "the EGI times fit the OXTS track best shifted by ";
    // Rounded to three decimals, so 0.12345 is shown as 0.123.
    put_number(w, std::round(q.offset.seconds * 1000) / 1000);
    w += " s, more than a few record spacings: the merge compares records of different moments";
    if (!q.offset.why.empty()) w += " (" + q.offset.why + ")";
    q.warnings.push_back(w);
  }
  return q;
}

// One row per corrected record: its time, then the six corrections against the original OXTS
// record, with heading wrapped, each scaled by the frame's per_unit.
void points_csv(const merge_inputs& in, const merge_series& s, const local_frame& frame,
                const std::function<void(std::string_view)>& line) {
  line(frame.metres ? "time_h,north_m,east_m,up_m,ch5,ch6,heading_deg"
                    : "time_h,ch2,ch3,ch4,ch5,ch6,heading_deg");
  std::string text;
  for (int m = 1; m <= s.ncoo(); ++m) {
    const auto u = static_cast<std::size_t>(m);
    const auto k = static_cast<std::size_t>(s.window[u]);
    text.clear();
    put_number(text, s.tcoo[u]);
    for (int c = 0; c < 6; ++c) {
      const double raw = s.coo[c][u] - in.ox[c][k];
      text += ',';
      put_number(text, (c == 5 ? wrap_degrees(raw) : raw) * frame.per_unit[c]);
    }
    line(text);
  }
}

}  // namespace nb
