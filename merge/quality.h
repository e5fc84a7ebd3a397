// merge/quality.h: how well a finished merge did, in metres and seconds: the
// figures of navblend --report and the points behind them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nb {

/// The units of channels 2 to 6 as the user names them (deg, m, ft, ...).
struct channel_units {
  std::string u[5] = {"deg", "deg", "m", "", ""};

  /// Channels 2 and 3 are latitude and longitude in degrees and channel 4
  /// the height in metres: positions are shown in metres north, east, up.
  bool local_metres() const { return u[0] == "deg" && u[1] == "deg" && u[2] == "m"; }
};

/// "deg,deg,m,deg,deg": one to five names separated by commas, each of
/// letters, digits, '/', '_' or '%' (empty: unknown); names left out keep
/// their default. False, out untouched, for anything else.
bool parse_units(std::string_view text, channel_units& out);

/// A finished merge's inputs as the merge takes them; series are 1-based
/// (element 0 unused).
struct merge_inputs {
  std::vector<double> tox{0};   // OXTS times, hours
  std::vector<double> ox[6];    // OXTS channels 2 to 6 and the heading (degrees, one turn down)
  double tfirst = 0;            // time of the EGI log's first record, hours
  double tlast = 0;             // time of the last EGI record the loop read, hours
  std::vector<double> tegi{0};  // times of the accepted EGI records, hours
  std::vector<double> egi[6];   // their channels 2 to 6 (altitude as chosen) and heading
  double tau = 0;               // the time constant, EGI records
  bool altitude_fourth = true;  // the altitude is the EGI record's 4th value, else its 8th
  double egi_spacing = 0;       // the EGI log's usual spacing, seconds; 0 when unknown

  merge_inputs();
  int nox() const { return static_cast<int>(tox.size()) - 1; }
  int negi() const { return static_cast<int>(tegi.size()) - 1; }
};

/// The merge's series rebuilt from its inputs by the merge's own look-up,
/// wrap and smoothing: what it wrote, before the rounding of its files.
struct merge_series {
  std::vector<double> dif[6];     // OXTS minus EGI at tegi, 1-based
  std::vector<double> smooth[6];  // the differences as smoothed (raw when tau <= 0)
  std::vector<int> window{0};     // the OXTS index of each corrected record, 1-based
  std::vector<double> tcoo{0};    // the corrected records: times, hours
  std::vector<double> coo[6];     // and their channels, heading in -180..180
  int ncoo() const { return static_cast<int>(tcoo.size()) - 1; }
};

/// Rebuilds the merge's series; inputs with fewer than two accepted EGI
/// records (a merge that stops) give no corrected record.
merge_series rebuild_merge(const merge_inputs& in);

/// Channel values to the report's units: metres north and east of the
/// journey's centre on the WGS 84 ellipsoid when channels 2 and 3 are
/// latitude and longitude, the channels' own units otherwise.
struct local_frame {
  bool metres = false;
  double per_unit[6] = {1, 1, 1, 1, 1, 1};  // a difference in channel c times this
  double centre_lat = 0, centre_lon = 0;    // degrees, when metres
  std::string name[6];                      // "north", ...
  std::string unit[6];                      // "m", ...
};
local_frame frame_of(const merge_inputs& in, const channel_units& units);

/// Mean, spread and the largest of a set of differences.
struct spread {
  long n = 0;
  double mean = 0, sd = 0, rms = 0;
  double largest = 0;    // the value of largest magnitude, signed
  double t_largest = 0;  // its time, hours
};

/// The correction the merge applied (corrected minus OXTS) over its records.
struct correction_spread {
  long n = 0;
  double largest = 0, t_largest = 0;  // of largest magnitude, signed; its time
  double rms = 0;
  double step = 0, t_step = 0;  // largest change between consecutive records; where
};

/// The shift of the EGI times that best fits the OXTS track.
struct time_offset {
  enum class state : std::uint8_t { found, undetermined } how = state::undetermined;
  double seconds = 0;  // add this to the EGI times
  double sigma = 0;    // its standard uncertainty, seconds
  long used = 0;       // EGI records the fit used
  std::string why;     // undetermined: why; found: a named cause, or empty
};

/// Estimates the time offset from the channels 2 and 3 of both logs
/// (positions in the frame's units): a search over shifts of up to half a
/// minute and over whole hours, then least squares of the differences
/// against the OXTS velocity with a bias per channel. Undetermined when the
/// track keeps one direction or the fit cannot tell the shift.
time_offset estimate_time_offset(const merge_inputs& in, const local_frame& frame);

/// A warning the merge gives once it completes, from its reads' accounts and
/// its judgement of the journey: the file, the place (0: none), the kind's
/// stable name and the merge's words.
struct merge_warning {
  std::string file;
  long line = 0, column = 0;
  std::string kind;
  std::string text;
};

/// Every figure of the report.
struct quality {
  std::string egi_name, oxts_name;  // the logs, as the dialogue names them
  local_frame frame;
  long oxts_records = 0, egi_records = 0, corrected = 0;
  double tau = 0, egi_spacing = 0;  // EGI records; seconds (0: unknown)
  int altitude_column = 4;
  spread before[6];  // OXTS minus EGI at the EGI times
  spread after[6];   // corrected minus EGI at the EGI times the corrected records span
  correction_spread correction[6];
  time_offset offset;
  std::vector<std::string> warnings;
  std::vector<merge_warning> mends;  // as the merge tells them, in its order

  /// 1 when the report or the merge warns, else 0.
  int status() const { return warnings.empty() && mends.empty() ? 0 : 1; }
};

/// A merge warning's line as the merge writes it after its name.
std::string warning_line(const merge_warning& w);

quality assess(const merge_inputs& in, const merge_series& s, const channel_units& units);

/// The corrected track minus the EGI records at the accepted EGI times that
/// the corrected records span (heading wrapped), in channel units: spanned
/// holds their indices j, after[c] the values in the same order.
void residual_after(const merge_inputs& in, const merge_series& s, std::vector<int>& spanned,
                    std::vector<double> (&after)[6]);

/// One CSV line a corrected record, in order, after the header: the
/// correction applied (corrected minus OXTS) in the frame's units, heading
/// wrapped to -180..180, each value the shortest text that reads back.
/// Lines come without their line end.
void points_csv(const merge_inputs& in, const merge_series& s, const local_frame& frame,
                const std::function<void(std::string_view)>& line);

/// The report as lines of text, and as one JSON document.
std::vector<std::string> quality_text(const quality& q);
std::vector<std::string> quality_json(const quality& q);

/// The report as one HTML page with its charts; library: the charting
/// library's code, inlined.
std::string quality_html(const quality& q, const merge_inputs& in, const merge_series& s,
                         std::string_view library);

/// What --report writes.
enum class report_format : std::uint8_t { text, json, html, points };

/// The report as a run of the program, after start_run, with unit 5 bound
/// to the dialogue, in the folder of a finished merge: reads the dialogue,
/// both logs and both result files, and writes the report on standard
/// output. Ends the run with status 0, 1 (the report holds a warning) or 2
/// (no report: the logs do not merge, or the results are not theirs).
[[noreturn]] void run_report(std::string_view dialogue_name, int capacity, report_format format,
                             const channel_units& units);

}  // namespace nb
