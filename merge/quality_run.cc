// merge/quality_run.cc: the report as a run of the program: the dialogue as
// the check reads it, the logs and the result files through the merge's own
// reader, the figures on standard output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "merge/check.h"
#include "merge/decisions.h"
#include "merge/findings.h"
#include "merge/log_reader.h"
#include "merge/quality.h"
#include "merge/quality_library.h"
#include "merge/run.h"
#include "textio/console.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {

namespace {

// A command line the program cannot follow, like the check's errors.
constexpr int no_report_status = 2;

[[noreturn]] void no_report(std::initializer_list<std::string_view> parts) {
  err_begin();
  err_put("navblend: no report: ");
  for (std::string_view s : parts) err_put(s);
  err_end();
  raise_status(no_report_status);
  end_run();
}

// One file of the merge's folder, open for reading until the run ends.
struct opened {
  file_bytes bytes;
  log_reader reader;
  std::size_t likely_records = 0;  // a guess from its size, to keep series from moving
  explicit opened(const std::string& name, const char* remedy) : reader(&pull_file, &bytes) {
    if (platform::open_existing(name.c_str(), platform::access::read, bytes.h) != 0)
      no_report({"cannot open ", name, remedy});
    platform::file_info info;
    // A log's records take some 60 bytes; a guess too small only costs a move.
    constexpr std::int64_t record_bytes = 48;
    if (platform::query_name(name.c_str(), info) == 0 && info.size > 0)
      likely_records = static_cast<std::size_t>(info.size / record_bytes) + 1;
  }
  ~opened() { platform::close(bytes.h); }
  opened(const opened&) = delete;
  opened& operator=(const opened&) = delete;
};

// The OXTS log through the phase's own loop; a value the merge cannot read
// ends it, as it ends the merge.
struct oxts_reads {
  log_reader& log;
  const std::string& name;
  merge_inputs& in;
  bool read(double* v) {
    const in_item items[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]};
    return take(log, log.read(items), name);
  }
  void full(int) {}
  void keep(int, const double* v) {
    in.tox.push_back(v[0]);
    for (int c = 0; c < 5; ++c) in.ox[c].push_back(v[c + 1]);
    // One turn down, once, as the OXTS phase holds it.
    in.ox[5].push_back(v[6] > 180 ? v[6] - 360 : v[6]);
  }
  static bool take(const log_reader& log, const log_read& r, const std::string& name) {
    if (r.outcome.err != error::none || log.out_of_memory())
      no_report({name, ":", std::to_string(r.last_line),
                 ": the merge cannot read this record and stops; navblend --check says more"});
    return !r.outcome.end_of_file;
  }
};

// The EGI loop: values every read overwrites, as the merge's.
struct egi_reads {
  log_reader& log;
  const std::string& name;
  merge_inputs& in;
  double v[9] = {};
  bool read() {
    const in_item items[] = {&v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]};
    return oxts_reads::take(log, log.read(items), name);
  }
  double time() const { return v[1]; }
  void full(int) {}
  void past() {}
  void take(int) {
    in.tegi.push_back(v[1]);
    const int alt = in.altitude_fourth ? 4 : 8;
    const int column[6] = {2, 3, alt, 5, 6, 7};
    for (int c = 0; c < 6; ++c) in.egi[c].push_back(v[column[c]]);
  }
};

// The median of the positive gaps between the accepted EGI times, seconds:
// the spacing the check gives the time constant in.
double usual_spacing(const std::vector<double>& tegi) {
  std::vector<double> gaps;
  for (std::size_t j = 2; j < tegi.size(); ++j) {
    const double gap = (tegi[j] - tegi[j - 1]) * seconds_per_hour;
    if (gap > 0 && std::isfinite(gap)) gaps.push_back(gap);
  }
  if (gaps.empty()) return 0;
  auto mid = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
  std::nth_element(gaps.begin(), mid, gaps.end());
  return *mid;
}

// What the reads of each log mended, as the merge's accounts hold them.
struct log_accounts {
  read_account oxts, egi;
};

// The logs as the merge reads them, or no report where the merge stops.
void read_logs(const check_reading& read, int capacity, merge_inputs& in, log_accounts& mended) {
  in.tau = read.tau;
  in.altitude_fourth = read.altitude_fourth;
  const std::string& ox_name = read.oxts.name;
  opened oxts(ox_name, "");
  oxts_reads o{oxts.reader, ox_name, in};
  in.tox.reserve(oxts.likely_records);
  for (auto& v : in.ox) v.reserve(oxts.likely_records);
  const int nox = read_oxts_records(o, max_capacity);
  if (nox > capacity)
    no_report({ox_name, " holds more records than the capacity of ", std::to_string(capacity),
               ", so the merge stops; navblend --check says more"});
  if (first_time_inversion(in.tox.data(), nox, [](int, double) {}) > 0)
    no_report({ox_name, ": its times go back, so the merge stops; navblend --check says where"});
  const std::string& egi_name = read.egi.name;
  opened egi(egi_name, "");
  egi_reads e{egi.reader, egi_name, in};
  in.tegi.reserve(egi.likely_records);
  for (auto& v : in.egi) v.reserve(egi.likely_records);
  double first[9] = {};
  const in_item first_items[] = {&first[1], &first[2], &first[3], &e.v[4],
                                 &first[5], &first[6], &first[7], &e.v[8]};
  const log_read r = egi.reader.read(first_items);
  if (!oxts_reads::take(egi.reader, r, egi_name))
    no_report({egi_name, ": the log holds no record; navblend --check says more"});
  in.tfirst = first[1];
  const int negi = run_egi_loop(e, in.tox.data(), nox, max_capacity);
  if (negi >= capacity)
    no_report({egi_name, ": more records lie inside the OXTS span than the capacity of ",
               std::to_string(capacity), " takes, so the merge stops; navblend --check says more"});
  if (too_few_egi(negi))
    no_report({egi_name,
               ": too few records lie inside the OXTS span, so the merge stops; "
               "navblend --check says more"});
  in.tlast = e.v[1];
  in.egi_spacing = usual_spacing(in.tegi);
  mended.oxts = oxts.reader.account();
  mended.egi = egi.reader.account();
}

// The warnings the merge gives of these logs once it completes, by its own
// rules and in its words: its judgement of the journey, then what each
// log's reads mended. The result files' writes are the merge's alone.
std::vector<merge_warning> merge_warnings(const check_reading& read, const merge_inputs& in,
                                          const log_accounts& mended) {
  std::vector<merge_warning> out;
  const bool ordered = std::is_sorted(in.tegi.begin() + 1, in.tegi.end());
  const journey_view view{in.tox.data(), in.ox[0].data(), in.ox[1].data(), in.ox[5].data(),
                          in.nox(),      in.tegi.data(),  in.negi(),       ordered};
  const plausibility judged = judge_journey(view);
  plausibility_line lines[3];
  const int n = tell_plausibility(judged, in.nox(), lines);
  for (int k = 0; k < n; ++k)
    out.push_back({lines[k].unit == unit_oxts ? read.oxts.name : read.egi.name, 0, 0,
                   kind_name(lines[k].words.kind), std::string(lines[k].words.words())});
  const std::pair<const std::string*, const read_account*> logs[] = {
      {&read.oxts.name, &mended.oxts}, {&read.egi.name, &mended.egi}};
  const int units[] = {unit_oxts, unit_egi};
  for (int u = 0; u < 2; ++u) {
    mend_lines m;
    tell_mends(*logs[u].second, units[u], m);
    for (int k = 0; k < m.count; ++k)
      out.push_back({*logs[u].first, m.lines[k].line, m.lines[k].column, kind_name(m.lines[k].kind),
                     std::string(m.lines[k].words())});
  }
  return out;
}

// Half a unit of the last decimal of each field.
constexpr double record_half_unit[7] = {0.5e-7, 0.5e-7, 0.5e-7, 0.5e-3, 0.5e-3, 0.5e-3, 0.5e-3};

// Whether a value read back from field c is v as written.
bool as_written(double field, double v, int c) {
  if (std::isnan(v)) return std::isnan(field);
  return std::fabs(field - v) <= record_half_unit[c] * (1 + 1e-6) + 4e-16 * std::fabs(v);
}

// The result file name, record by record against the rebuilt series: one
// that does not hold them comes from another merge.
template <class At>
void compare_results(const char* name, long count, At&& at) {
  opened file(name, ": the report reads the results of a merge run in this folder; merge first");
  double v[7];
  const in_item items[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]};
  for (long m = 1;; ++m) {
    const log_read r = file.reader.read(items);
    const std::string line = std::to_string(r.line);
    if (r.outcome.err != error::none)
      no_report({name, ":", line, ": a value cannot be read; merge again"});
    if (r.outcome.end_of_file) {
      if (m <= count)
        no_report({name, " holds ", std::to_string(m - 1), " records and the merge of these logs ",
                   std::to_string(count), ": the results are of another merge; merge again"});
      return;
    }
    if (m > count)
      no_report({name, " holds more records than the merge of these logs writes (",
                 std::to_string(count), "): the results are of another merge; merge again"});
    double want[7];
    at(m, want);
    for (int c = 0; c < 7; ++c)
      if (!as_written(v[c], want[c], c))
        no_report({name, ":", line,
                   ": this record is not what the merge of these logs writes: the results are "
                   "of another merge or of other logs; merge again"});
  }
}

void check_results(const merge_inputs& in, const merge_series& s) {
  compare_results(dif_name, in.negi(), [&](long m, double* w) {
    const auto j = static_cast<std::size_t>(m);
    w[0] = in.tegi[j];
    for (int c = 0; c < 6; ++c) w[c + 1] = s.dif[c][j];
  });
  compare_results(coo_name, s.ncoo(), [&](long m, double* w) {
    const auto u = static_cast<std::size_t>(m);
    w[0] = s.tcoo[u];
    for (int c = 0; c < 6; ++c) w[c + 1] = s.coo[c][u];
  });
}

void show(std::string_view line) { write_record(find_unit(unit_output), " " + std::string(line)); }

}  // namespace

void run_report(std::string_view dialogue_name, int capacity, report_format format,
                const channel_units& units) {
  // The dialogue as the check reads it: the same names and parameters.
  dialogue_bytes dialogue;
  bind_dialogue_bytes(dialogue);
  // Only the dialogue: the logs are read once, below.
  check_input want;
  want.dialogue_name = dialogue_name;
  want.dialogue = dialogue.pull;
  want.dialogue_ctx = dialogue.ctx;
  want.dialogue_error = &dialogue.file.error;
  want.open_log = [](void*, const std::string&) {
    log_source none;
    none.how = open_verdict::missing;
    return none;
  };
  want.capacity = capacity;
  const check_outcome out = check_journey(want);
  const check_reading& read = out.read;
  if (!read.params_read || !read.egi.given || !read.oxts.given)
    no_report(
        {"the dialogue does not give both logs and the parameters as a merge takes them; "
         "navblend --check says why"});
  if (format == report_format::html && quality_library().empty())
    no_report({quality_library_missing});

  merge_inputs in;
  log_accounts mended;
  read_logs(read, capacity, in, mended);
  const merge_series s = rebuild_merge(in);
  check_results(in, s);

  if (format == report_format::points) {
    points_csv(in, s, frame_of(in, units), show);
    end_run();
  }
  quality q = assess(in, s, units);
  q.egi_name = read.egi.name;
  q.oxts_name = read.oxts.name;
  q.mends = merge_warnings(read, in, mended);
  if (format == report_format::text)
    for (const std::string& line : quality_text(q)) show(line);
  if (format == report_format::json)
    for (const std::string& line : quality_json(q)) show(line);
  if (format == report_format::html) {
    const std::string page = quality_html(q, in, s, quality_library());
    for (std::size_t at = 0; at < page.size();) {
      std::size_t end = page.find('\n', at);
      if (end == std::string::npos) end = page.size();
      show(std::string_view(page).substr(at, end - at));
      at = end + 1;
    }
  }
  raise_status(q.status());
  end_run();
}

}  // namespace nb
