// merge/quality_text.cc: the report as lines a surveyor reads and signs.
#include <cmath>
#include <string>
#include <vector>

#include "merge/check_logs.h"
#include "merge/decisions.h"
#include "merge/quality.h"
#include "merge/run.h"
#include "textio/report.h"

namespace nb {

namespace {

// Metres to the millimetre, degrees to the thousandth, other units a
// little finer, since they may be larger.
int decimals_of(const std::string& unit) { return unit == "m" || unit == "deg" ? 3 : 4; }

// A time of day in hours as hh:mm:ss.ss.
std::string clock_text(double hours) {
  // A time that is not finite cannot become a count of hundredths, so it is shown as number_text
  // gives it.
  if (!std::isfinite(hours)) return number_text(hours);
  // The whole time is rounded to hundredths first so that a carry reaches the minutes and hours:
  // 0.99999999 h is 359999.9964 hundredths, which rounds to 360000 and shows as 01:00:00.00.
  const double hundredths = std::round(hours * seconds_per_hour * 100);
  const auto cs = static_cast<long long>(hundredths);
  // Hours are not taken modulo 24, so a time past midnight such as 25.5 h shows as 25:30:00.00.
  const long long s = cs / 100, h = s / 3600, m = s / 60 % 60;
  auto two = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return two(h) + ":" + two(m) + ":" + two(s % 60) + "." + two(cs % 100);
}

// Right-aligned in a column of width w.
std::string col(std::string s, std::size_t w) {
  // A string as wide as w or wider comes back whole, so a long figure widens its row instead of
  // being cut.
  if (s.size() < w) s.insert(0, w - s.size(), ' ');
  return s;
}

// Pads on the right, for names and units; like col, it never cuts.
std::string left(std::string s, std::size_t w) {
  if (s.size() < w) s.append(w - s.size(), ' ');
  return s;
}

std::string head(const local_frame& f, int c) {
  // A channel without a unit shows "-" so the unit column is never blank.
  return left(f.name[c], 10) + left(f.unit[c].empty() ? "-" : f.unit[c], 5);
}

// The header and every row share the widths 10 and 5 for name and unit and 11 for each figure, so
// the columns line up.
void spread_table(std::vector<std::string>& out, const quality& q, const spread (&s)[6]) {
  out.push_back(left("channel", 10) + left("unit", 5) + col("mean", 11) + col("std dev", 11) +
                col("RMS", 11) + col("largest", 11) + "  at");
  for (int c = 0; c < 6; ++c) {
    // Each channel's figures take the decimals its unit calls for; the time of the largest shows
    // "-" when the channel counted no values.
    const int d = decimals_of(q.frame.unit[c]);
    out.push_back(head(q.frame, c) + col(fixed_text(s[c].mean, d), 11) +
                  col(fixed_text(s[c].sd, d), 11) + col(fixed_text(s[c].rms, d), 11) +
                  col(fixed_text(s[c].largest, d), 11) + "  " +
                  (s[c].n > 0 ? clock_text(s[c].t_largest) : "-"));
  }
}

void correction_table(std::vector<std::string>& out, const quality& q) {
  // The header's "  at" is padded to 13 characters, the two spaces and the 11-wide clock column of
  // each row.
  out.push_back(left("channel", 10) + left("unit", 5) + col("largest", 11) + "  at         " +
                col("RMS", 11) + col("step", 12) + "  at");
  for (int c = 0; c < 6; ++c) {
    const correction_spread& r = q.correction[c];
    const int d = decimals_of(q.frame.unit[c]);
    // The step gets three more decimals than the other figures; its time shows only when a step
    // above zero was found.
    out.push_back(head(q.frame, c) + col(fixed_text(r.largest, d), 11) + "  " +
                  left(r.n > 0 ? clock_text(r.t_largest) : "-", 11) +
                  col(fixed_text(r.rms, d), 11) + col(fixed_text(r.step, d + 3), 12) + "  " +
                  (r.step > 0 ? clock_text(r.t_step) : "-"));
  }
}

std::string tau_line(const quality& q) {
  std::string s = "time constant: " + number_text(q.tau) + " EGI record spacings";
  // The negated test also treats a NaN constant as no smoothing.
  if (!(q.tau > 0)) return s + " (no smoothing: the raw differences correct the track)";
  // The seconds need a known spacing; when the EGI log's usual spacing is 0, the line keeps the
  // record count alone.
  if (q.egi_spacing > 0)
    s += ", " + fixed_text(q.tau * q.egi_spacing, 3) + " s at the EGI log's usual spacing of " +
         fixed_text(q.egi_spacing, 3) + " s";
  return s;
}

std::string offset_line(const time_offset& o) {
  if (o.how == time_offset::state::undetermined) return "time offset: undetermined: " + o.why;
  // A shift that rounds to nothing shows no sign.
  const double shown = std::round(o.seconds * 1e4) / 1e4;
  // The "+" appears only for a positive shift; -0.00004 s rounds to -0, which equals 0 and is
  // written as 0.0, not "-0.0000".
  std::string s = "time offset: the EGI times fit the OXTS track best shifted by " +
                  std::string(shown > 0 ? "+" : "") + fixed_text(shown == 0 ? 0.0 : shown, 4) +
                  " s (+/- " + fixed_text(o.sigma, 4) + " s, from " + std::to_string(o.used) +
                  " EGI records)";
  if (!o.why.empty()) s += "; " + o.why;
  return s;
}

}  // namespace

std::string warning_line(const merge_warning& w) {
  char out[message_capacity];
  // warning_words fills out, cut at message_capacity, and returns the length the string is built
  // from.
  return {out, warning_words(w.file, w.text, w.line, w.column, out)};
}

// Sections come in a fixed order: header, spreads before and after, the correction, the time
// offset and warnings; blank lines separate them.
std::vector<std::string> quality_text(const quality& q) {
  std::vector<std::string> out;
  out.push_back("navblend report: EGI log " + q.egi_name + ", OXTS log " + q.oxts_name);
  out.push_back("records: " + std::to_string(q.oxts_records) + " OXTS, " +
                std::to_string(q.egi_records) + " EGI inside the OXTS span, " +
                std::to_string(q.corrected) + " corrected");
  out.push_back(tau_line(q));
  // A column of 4 reads "4th"; any other value reads "8th".
  out.push_back("EGI altitude: its " + std::string(q.altitude_column == 4 ? "4th" : "8th") +
                " value");
  if (q.frame.metres)
    out.push_back("positions: metres north, east and up on the WGS 84 ellipsoid at " +
                  fixed_text(q.frame.centre_lat, 7) + " deg latitude, " +
                  fixed_text(q.frame.centre_lon, 7) + " deg longitude");
  else
    out.push_back("positions: channels 2 to 4 in their own units");
  out.push_back("");
  // The count shown is channel 0's.
  out.push_back("before the merge: OXTS - EGI at " + std::to_string(q.before[0].n) + " EGI times");
  spread_table(out, q, q.before);
  out.push_back("");
  out.push_back("after the merge: corrected - EGI at " + std::to_string(q.after[0].n) +
                " EGI times the corrected records span");
  spread_table(out, q, q.after);
  out.push_back("");
  out.push_back("correction applied: corrected - OXTS over " + std::to_string(q.correction[0].n) +
                " records; step: the largest change between consecutive records");
  correction_table(out, q);
  out.push_back("");
  out.push_back(offset_line(q.offset));
  for (const std::string& w : q.warnings) out.push_back("warning: " + w);
  // The section of mends is added only when the merge told at least one.
  if (!q.mends.empty()) {
    out.push_back("");
    out.push_back("the merge's mends and warnings, as it tells them:");
    for (const merge_warning& w : q.mends) out.push_back(warning_line(w));
  }
  return out;
}

}  // namespace nb
