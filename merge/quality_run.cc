// merge/quality_run.cc: the report as a run of the program: the dialogue as
// the check reads it, the logs and the result files through the merge's own
// reader, the figures on standard output.
#include <cmath>
#include <string>
#include <vector>

#include "merge/check.h"
#include "merge/decisions.h"
#include "merge/log_reader.h"
#include "merge/quality.h"
#include "merge/run.h"
#include "textio/console.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {

namespace {

// A command line the program cannot follow, like the check's errors.
constexpr int no_report_status = 2;

// A file read from start to end; a failed read ends its bytes and is kept.
struct file_bytes {
  platform::handle h = platform::no_handle;
  int error = 0;
};

std::size_t pull_file(void* ctx, char* dst, std::size_t n) {
  auto& f = *static_cast<file_bytes*>(ctx);
  check_interrupt();
  if (f.error != 0) return 0;
  std::size_t got = 0;
  f.error = platform::read(f.h, dst, n, got);
  return f.error != 0 ? 0 : got;
}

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
  explicit opened(const std::string& name, const char* remedy) : reader(&pull_file, &bytes) {
    if (platform::open_existing(name.c_str(), platform::access::read, bytes.h) != 0)
      no_report({"cannot open ", name, remedy});
  }
  ~opened() { platform::close(bytes.h); }
  opened(const opened&) = delete;
  opened& operator=(const opened&) = delete;
};

// The OXTS log through the phase's own loop.
struct oxts_reads {
  log_reader& log;
  merge_inputs& in;
  bool read(double* v) {
    const in_item items[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]};
    const log_read r = log.read(items);
    return r.outcome.err == error::none && !r.outcome.end_of_file;
  }
  void full(int) {}
  void keep(int, const double* v) {
    in.tox.push_back(v[0]);
    for (int c = 0; c < 5; ++c) in.ox[c].push_back(v[c + 1]);
    // One turn down, once, as the OXTS phase holds it.
    in.ox[5].push_back(v[6] > 180 ? v[6] - 360 : v[6]);
  }
};

// The EGI loop: values every read overwrites, as the merge's.
struct egi_reads {
  log_reader& log;
  merge_inputs& in;
  double v[9] = {};
  bool read() {
    const in_item items[] = {&v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]};
    const log_read r = log.read(items);
    return r.outcome.err == error::none && !r.outcome.end_of_file;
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

void read_logs(const check_reading& read, merge_inputs& in) {
  in.tau = read.tau;
  in.altitude_fourth = read.altitude_fourth;
  in.egi_spacing = read.egi_spacing;
  opened oxts(read.oxts.name, "");
  oxts_reads o{oxts.reader, in};
  const int nox = read_oxts_records(o, max_capacity);
  opened egi(read.egi.name, "");
  egi_reads e{egi.reader, in};
  double first[9] = {};
  const in_item first_items[] = {&first[1], &first[2], &first[3], &e.v[4],
                                 &first[5], &first[6], &first[7], &e.v[8]};
  egi.reader.read(first_items);
  in.tfirst = first[1];
  run_egi_loop(e, in.tox.data(), nox, max_capacity);
  in.tlast = e.v[1];
}

// The decimals of each field of a result record.
constexpr int record_decimals[7] = {7, 7, 7, 3, 3, 3, 3};

// Whether a value read back from a field of d decimals is v as written.
bool as_written(double field, double v, int d) {
  if (std::isnan(v)) return std::isnan(field);
  const double half = 0.5 * std::pow(10.0, -d);
  return std::fabs(field - v) <= half * (1 + 1e-6) + 4e-16 * std::fabs(v);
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
      if (!as_written(v[c], want[c], record_decimals[c]))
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
  file_bytes dialogue{find_unit(unit_input).handle};
  byte_source source = &pull_file;
  void* ctx = &dialogue;
  const read_state& held = find_unit(unit_input).in;
  memory_bytes made;
  if (held.source_done) {
    made.rest = {held.buf.get() + held.begin, held.end - held.begin};
    source = &pull_memory;
    ctx = &made;
  }
  const check_outcome out = check_here(dialogue_name, source, ctx, &dialogue.error, capacity);
  if (out.found.status() == 2 || !out.read.counted)
    no_report(
        {"a merge of this dialogue and its logs does not complete; navblend --check says "
         "why"});

  merge_inputs in;
  read_logs(out.read, in);
  const merge_series s = rebuild_merge(in);
  check_results(in, s);

  if (format == report_format::points) {
    points_csv(in, s, frame_of(in, units), show);
    end_run();
  }
  quality q = assess(in, s, units);
  q.egi_name = out.read.egi.name;
  q.oxts_name = out.read.oxts.name;
  if (format == report_format::text)
    for (const std::string& line : quality_text(q)) show(line);
  if (format == report_format::json)
    for (const std::string& line : quality_json(q)) show(line);
  raise_status(q.warnings.empty() ? 0 : 1);
  end_run();
}

}  // namespace nb
