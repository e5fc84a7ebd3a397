// merge/check_logs.cc: each log read as its phase of the merge reads it,
// with what the check finds on the way.
#include "merge/check_logs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string>

#include "merge/decisions.h"
#include "merge/run.h"
#include "textio/platform.h"
#include "textio/report.h"

namespace nb {

namespace {

// A gap this many times the log's usual spacing is worth a word: a logger
// that drops a record or two stays below it, an outage does not.
constexpr double long_gap_factor = 10;

const char* ordinal_suffix(long n) {
  if (n % 100 >= 11 && n % 100 <= 13) return "th";
  switch (n % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
  }
  return "th";
}

std::string ordinal(long n) { return std::to_string(n) + ordinal_suffix(n); }

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void warn(const log_place& at, long line, finding_kind kind, std::string text) {
  at.found->add(at.file, line, 0, severity::warning, kind, std::move(text));
}

void fail(const log_place& at, long line, long column, finding_kind kind, std::string text) {
  at.found->add(at.file, line, column, severity::error, kind, std::move(text));
}

// The report the merge would give for a value it cannot read, in its words.
void value_error(const log_place& at, const log_read& r) {
  const free_outcome& o = r.outcome;
  error_detail d;
  d.text = o.text;
  d.record = o.record;
  d.column = o.column;
  char text[message_capacity];
  const std::size_t n = compose_error_text(static_cast<int>(o.err), d, at.unit, text, sizeof text);
  fail(at, r.last_line, static_cast<long>(o.column), finding_kind::bad_value, std::string(text, n));
}

// A log's reading stopped by its source, not by its end: the merge stops
// there, before anything it would decide at the log's end.
void check_source(const log_place& at, const log_reader& r) {
  error_detail d;
  d.operation = platform::op.read;
  // A line that is too long stops the reading at that line, before its end
  // is known.
  long line = r.facts().last_line + 1;
  if (r.out_of_memory()) {
    d.os_errno = platform::no_memory_error;
    line = r.lines_read() + 1;
  } else if (at.read_error != nullptr && *at.read_error != 0) {
    d.os_errno = *at.read_error;
  } else {
    return;
  }
  char text[message_capacity];
  const std::size_t n =
      compose_error_text(static_cast<int>(error::system), d, at.unit, text, sizeof text);
  fail(at, line, 0, finding_kind::log_unreadable,
       "the log cannot be read past here; the merge stops with \"" + std::string(text, n) + "\"");
}

// What the reader had to mend in a log, from its account: the lines the
// merge gives after it, in the same words, at the same places.
void check_account(const log_place& at, const read_account& a) {
  mend_lines m;
  tell_mends(a, at.unit, m);
  for (int k = 0; k < m.count; ++k)
    at.found->add(at.file, m.lines[k].line, m.lines[k].column, severity::warning, m.lines[k].kind,
                  std::string(m.lines[k].words()));
}

// NaN and infinities among the values v[0..] the merge uses (positions from 1).
void check_finite(const log_place& at, long line, const double* v,
                  std::initializer_list<int> used) {
  for (int k : used) {
    if (std::isfinite(v[k - 1])) continue;
    warn(at, line, finding_kind::not_finite,
         "the " + ordinal(k) + " value is " + (std::isnan(v[k - 1]) ? "NaN" : "infinite") +
             ": the merge takes it as it is, and every result it reaches (differences, "
             "corrected records, statistics) comes out NaN or as asterisks; give a number or "
             "remove the record");
    return;
  }
}

// The byte facts of a log once it has been read to its end.
void check_bytes(const log_place& at, const byte_facts& b, const read_account& a) {
  if (b.byte_order_mark)
    warn(at, 1, finding_kind::byte_order_mark,
         "the log starts with a byte-order mark (EF BB BF): the merge reads it as part of the "
         "first value and stops there; save the log without the mark");
  if (b.cr_alone > 0)
    warn(at, b.cr_alone_line, finding_kind::cr_alone,
         "a CR alone ends a line here (" + plural(b.cr_alone, "time", "times") +
             " in the log): the merge ends a record at its first CR and skips everything from "
             "there to the next LF, so the lines in between are never read; convert the line "
             "ends to LF or CR LF");
  // A last line cut short of its values is told of by the account alone.
  const mend_tally& cut = tally(a, mend::cut_by_end);
  if (b.unended_last_line && cut.count == 0)
    warn(at, b.last_line, finding_kind::no_line_end,
         "the last line has no line end: the merge still reads it as a whole record; if the "
         "logger stopped while writing it, its last value may be cut short: check it, or "
         "remove the line");
}

// Times of day in hours stay below 24; the first of those that do not.
void check_hours(const log_place& at, std::span<const double> t, std::span<const long> lines) {
  long count = 0;
  std::size_t first = 0;
  for (std::size_t k = 0; k < t.size(); ++k)
    if (t[k] >= hours_in_day && count++ == 0) first = k;
  if (count == 0) return;
  // Times that go on past 24 in step with the records before them count
  // the hours after midnight: the merge takes them as they are.
  if (first > 0) {
    if (goes_past_midnight(t[first - 1], t[first])) {
      at.found->add(at.file, lines[first], 0, severity::note, finding_kind::after_midnight,
                    "the times go on past midnight here (" + number_text(t[first - 1]) +
                        " h, then " + number_text(t[first]) +
                        " h): the merge takes them as hours after the day's start and writes "
                        "them as they are (24.5 is half past midnight); the other log must "
                        "count its times past midnight the same way");
      return;
    }
  }
  warn(at, lines[first], finding_kind::seconds,
       "the time " + number_text(t[first]) + " (and " + plural(count - 1, "other", "others") +
           ") is 24 or more, yet times are hours of the day: it looks like seconds; the merge "
           "takes it as hours, so the time fields show asterisks and the logs may not meet; "
           "give times in hours (seconds / 3600)");
}

// Room for a log that fills the run's capacity, so that the series never
// move while they grow; far beyond that they grow as they must.
std::size_t expected_records(int capacity) {
  constexpr std::size_t most_reserved = std::size_t{1} << 22;
  return std::min(static_cast<std::size_t>(capacity) + 1, most_reserved);
}

// The median of the positive gaps between consecutive times, in seconds.
double usual_spacing(std::span<const double> t) {
  std::vector<double> gaps;
  gaps.reserve(t.size());
  for (std::size_t k = 1; k < t.size(); ++k) {
    const double gap = (t[k] - t[k - 1]) * seconds_per_hour;
    if (gap > 0 && std::isfinite(gap)) gaps.push_back(gap);
  }
  if (gaps.empty()) return 0;
  auto mid = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
  std::nth_element(gaps.begin(), mid, gaps.end());
  return *mid;
}

void check_gaps(const log_place& at, std::span<const double> t, std::span<const long> lines,
                double spacing) {
  if (spacing <= 0) return;
  for (std::size_t k = 1; k < t.size(); ++k) {
    const double gap = (t[k] - t[k - 1]) * seconds_per_hour;
    if (!(gap > long_gap_factor * spacing)) continue;
    warn(at, lines[k], finding_kind::long_gap,
         "a gap of " + fixed_text(gap, 3) + " s before this record, " +
             fixed_text(gap / spacing, 0) + " times the log's usual spacing of " +
             fixed_text(spacing, 3) +
             " s: the merge interpolates straight across it; check "
             "whether records are missing");
  }
}

}  // namespace

std::string number_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

std::string fixed_text(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return number_text(v);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

namespace {

// The OXTS log through the phase's own loop. A value the merge cannot read
// is told of, and the scan goes on with the next record, as a merge would
// once that value is mended; so does the capacity's stop.
struct oxts_scan {
  log_reader& log;
  const log_place& at;
  int capacity;
  oxts_facts& out;
  std::vector<long> lines{0};  // the line of each record held, 1-based like tox
  long line = 0;               // the line of the record read last
  std::size_t full_finding = findings::none;

  bool read(double* v) {
    const in_item items[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]};
    for (;;) {
      const log_read r = log.read(items);
      if (r.outcome.err != error::none) {
        value_error(at, r);
        std::fill(v, v + oxts_values, 0.0);
        continue;
      }
      if (r.outcome.end_of_file) return false;
      line = r.line;
      // A plain value is a decimal of at most 19 digits: never NaN or infinite.
      if (!r.plain) check_finite(at, r.line, v, {1, 2, 3, 4, 5, 6, 7});
      return true;
    }
  }
  // Told of where the merge stops; its count is known only at the end.
  void full(int) {
    if (full_finding == findings::none)
      full_finding = at.found->add(at.file, line, 0, severity::error, finding_kind::capacity, "");
  }
  void keep(int, const double* v) {
    out.tox.push_back(v[0]);
    out.ox2.push_back(v[1]);
    out.ox3.push_back(v[2]);
    out.ox7.push_back(v[6] > 180 ? v[6] - 360 : v[6]);
    lines.push_back(line);
  }
};

}  // namespace

void scan_oxts(log_reader& log, const log_place& at, int capacity, oxts_facts& out) {
  out.tox.assign(1, 0.0);
  out.tox.reserve(expected_records(capacity));
  for (std::vector<double>* channel : {&out.ox2, &out.ox3, &out.ox7}) {
    channel->assign(1, 0.0);
    channel->reserve(expected_records(capacity));
  }
  out.file = at.file;
  oxts_scan scan{log, at, capacity, out};
  scan.lines.reserve(expected_records(capacity));
  const int nox = read_oxts_records(scan, capacity);
  check_source(at, log);
  out.account = log.account();
  check_account(at, out.account);
  check_bytes(at, log.facts(), log.account());
  // Times read with decimal commas are no times: the account's one finding
  // says why, and what they would show is left unsaid.
  const bool commas = read_with_decimal_commas(out.account, at.unit);
  if (scan.full_finding != findings::none)
    at.found->amend(scan.full_finding,
                    std::string(oxts_full_stop) + ": the log holds " +
                        plural(nox, "record", "records") + ", more than the capacity of " +
                        std::to_string(capacity) +
                        ", so the merge stops at this one; run it with --capacity " +
                        std::to_string(oxts_capacity_taking(nox)) + " (or more)");

  // The merge stops at the first time that goes back; up to there a time
  // that stands still is worth a word.
  const std::vector<long>& lines = scan.lines;
  const int back = first_time_inversion(out.tox.data(), nox, [&](int k, double gap) {
    if (gap != 0 || commas) return;
    const auto u = static_cast<std::size_t>(k);
    warn(at, lines[u], finding_kind::time_repeated,
         "the time " + number_text(out.tox[u]) + " h repeats that of line " +
             std::to_string(lines[u - 1]) +
             ": the merge keeps both records, and the look-up between them takes one; "
             "remove the duplicate");
  });
  if (back > 0) {
    const auto u = static_cast<std::size_t>(back);
    fail(at, lines[u], 0, finding_kind::time_inversion,
         std::string(time_inversion_stop).substr(1) + ": the time " + number_text(out.tox[u]) +
             " h is earlier than " + number_text(out.tox[u - 1]) + " h on line " +
             std::to_string(lines[u - 1]) +
             ", so the merge shows it and stops here; times are hours of the day and must "
             "not go back (for a journey past midnight, add 24 to the times after it)");
  }
  const std::span<const double> times = std::span<const double>(out.tox).subspan(1);
  const std::span<const long> at_lines = std::span<const long>(lines).subspan(1);
  out.spacing = usual_spacing(times);
  if (commas) return;
  check_hours(at, times, at_lines);
  check_gaps(at, times, at_lines, out.spacing);
}

namespace {

// The EGI reads of one scan: the values that every read of the merge's loop
// overwrites, the times in the order the merge reads them, and their lines.
struct egi_scan {
  log_reader& log;
  const log_place& at;
  int alt;  // the position of the altitude the merge uses: 4 or 8
  double v[9] = {};
  std::vector<double> times;
  std::vector<long> lines;

  // The next record into v; false at the end of the log. Records whose
  // values cannot be read are told of and passed over.
  bool next(long& line) {
    const in_item items[] = {&v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]};
    for (;;) {
      const log_read r = log.read(items);
      if (r.outcome.err != error::none) {
        value_error(at, r);
        continue;
      }
      if (r.outcome.end_of_file) return false;
      look_at(r, v);
      line = r.line;
      return true;
    }
  }

  void look_at(const log_read& r, const double* values) {
    if (!r.plain) check_finite(at, r.line, values, {1, 2, 3, alt, 5, 6, 7});
    times.push_back(values[1]);
    lines.push_back(r.line);
  }
};

// EGI times are not checked by the merge: one that goes back or stands
// still passes silently.
void check_egi_order(const log_place& at, const egi_scan& e) {
  for (std::size_t k = 1; k < e.times.size(); ++k) {
    const double gap = (e.times[k] - e.times[k - 1]) * seconds_per_hour;
    if (gap < 0)
      warn(at, e.lines[k], finding_kind::time_back,
           "the time " + number_text(e.times[k]) + " h is earlier than " +
               number_text(e.times[k - 1]) + " h on line " + std::to_string(e.lines[k - 1]) +
               ": the merge does not sort EGI records but takes them as they come, so the "
               "corrections around this one go wrong; sort the log by time");
    else if (gap == 0)
      warn(at, e.lines[k], finding_kind::time_repeated,
           "the time " + number_text(e.times[k]) + " h repeats that of line " +
               std::to_string(e.lines[k - 1]) +
               ": the merge keeps both records, and the look-up between them takes one; "
               "remove the duplicate");
  }
}

// What the journey's values say as a whole, by the rules the merge's
// closing lines follow, on the series the merge would hold.
void check_plausible(const log_place& at, const oxts_facts& ox, const std::vector<double>& taken) {
  std::vector<double> tegi(1, 0.0);
  tegi.insert(tegi.end(), taken.begin(), taken.end());
  bool ordered = true;
  for (std::size_t j = 1; j < tegi.size(); ++j)
    ordered = ordered && (j > 1 ? tegi[j] >= tegi[j - 1] : tegi[j] == tegi[j]);
  const int nox = static_cast<int>(ox.nox());
  const journey_view view{ox.tox.data(),
                          ox.ox2.data(),
                          ox.ox3.data(),
                          ox.ox7.data(),
                          nox,
                          tegi.data(),
                          static_cast<int>(taken.size()),
                          ordered};
  plausibility_line lines[3];
  const int n = tell_plausibility(judge_journey(view), nox, lines);
  for (int k = 0; k < n; ++k) {
    const int file = lines[k].unit == unit_oxts ? ox.file : at.file;
    if (file < 0) continue;
    at.found->add(file, 0, 0, severity::warning, lines[k].words.kind,
                  std::string(lines[k].words.words()));
  }
}

// Past the record that ends the merge's loop: records it never reads,
// though their times lie inside the OXTS span.
void check_never_read(egi_scan& e, long stop_line, double stop_time, const oxts_span& span) {
  for (;;) {
    double v[9] = {};
    const in_item items[] = {&v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]};
    const log_read r = e.log.read(items);
    // Values the merge never reads cannot stop it.
    if (r.outcome.err != error::none) continue;
    if (r.outcome.end_of_file) return;
    if (!inside_span(v[1], span)) continue;
    warn(e.at, r.line, finding_kind::never_read,
         "this record (" + number_text(v[1]) +
             " h) lies inside the OXTS span, but the merge "
             "stops reading the EGI log at line " +
             std::to_string(stop_line) + " (" + number_text(stop_time) +
             " h, the first record past the span) and never reads it; "
             "sort the log by time");
  }
}

}  // namespace

namespace {

// The EGI loop of the phase over a scan: the accepted records as the
// merge's series, and where the loop ends.
struct egi_loop_scan {
  egi_scan& e;
  long line = 0;
  long stop_line = 0;  // the record past the span that ends the loop
  std::size_t full_finding = findings::none;
  std::vector<double> tegi;
  std::vector<long> tegi_lines;

  bool read() { return e.next(line); }
  double time() const { return e.v[1]; }
  // After the accepted record of this line the merge stops; the scan goes
  // on as a merge of larger capacity would.
  void full(int) {
    if (full_finding == findings::none)
      full_finding =
          e.at.found->add(e.at.file, line, 0, severity::error, finding_kind::capacity, "");
  }
  void past() { stop_line = line; }
  void take(int) {
    tegi.push_back(e.v[1]);
    tegi_lines.push_back(line);
  }
};

// The first record: read without end-of-file detection; of its values only
// the two altitudes live on, as the loop's starting values. False when the
// log holds none.
bool read_first(egi_scan& e, egi_facts& out) {
  double first[9] = {};
  const auto first_items = first_egi_items(first, e.v);
  log_read r = e.log.read(first_items);
  while (r.outcome.err != error::none) {
    value_error(e.at, r);
    r = e.log.read(first_items);
  }
  if (r.outcome.end_of_file) {
    check_source(e.at, e.log);
    if (e.log.out_of_memory() || (e.at.read_error != nullptr && *e.at.read_error != 0))
      return false;
    char text[256];
    const std::size_t n =
        compose_error_text(static_cast<int>(error::end_of_file), {}, e.at.unit, text, sizeof text);
    fail(e.at, r.line, 0, finding_kind::no_record,
         "the log holds no complete record; the merge stops with \"" + std::string(text, n) + "\"");
    // The record the end cut short is why there is none: the error says it.
    check_bytes(e.at, e.log.facts(), e.log.account());
    return false;
  }
  first[4] = e.v[4];
  first[8] = e.v[8];
  e.look_at(r, first);
  out.tfirst = first[1];
  return true;
}

}  // namespace

void scan_egi(log_reader& log, const log_place& at, int capacity, bool altsel,
              const oxts_facts* oxts, egi_facts& out) {
  egi_scan e{log, at, egi_altitude_value(altsel), {}, {}, {}};
  e.times.reserve(expected_records(capacity));
  e.lines.reserve(expected_records(capacity));
  if (!read_first(e, out)) return;

  egi_loop_scan loop{e, 0, 0, findings::none, {}, {}};
  loop.tegi.reserve(expected_records(capacity));
  loop.tegi_lines.reserve(expected_records(capacity));
  const bool span = oxts != nullptr;
  const int nox = span ? static_cast<int>(oxts->nox()) : 0;
  const double t1 = nox > 0 ? oxts->tox[1] : 0;
  const double tn = nox > 0 ? oxts->tox.back() : 0;
  if (span) {
    run_egi_loop(loop, oxts->tox.data(), nox, capacity);
    check_source(at, log);
  } else {
    // No span to read against: every record is looked at alone.
    for (long line = 0; e.next(line);) {
    }
  }
  // The account as the merge's reads leave it, before the look past them.
  out.account = log.account();
  check_account(at, out.account);
  const bool commas = read_with_decimal_commas(out.account, at.unit);
  out.tlast = e.v[1];
  out.records = static_cast<long>(e.times.size());
  if (!e.times.empty()) {
    const auto [lo, hi] = std::minmax_element(e.times.begin(), e.times.end());
    out.earliest = *lo;
    out.latest = *hi;
  }
  if (!commas) check_egi_order(at, e);
  if (loop.stop_line > 0)
    check_never_read(e, loop.stop_line, e.v[1], oxts_span(oxts->tox.data(), nox));
  check_bytes(at, log.facts(), log.account());
  out.spacing = usual_spacing(loop.tegi);
  // The times the merge's closing lines judge: those it accepted.
  if (!commas) {
    if (span)
      check_hours(at, loop.tegi, loop.tegi_lines);
    else
      check_hours(at, e.times, e.lines);
  }
  if (!span) return;

  out.loaded = true;
  out.accepted = static_cast<long>(loop.tegi.size());
  check_plausible(at, *oxts, loop.tegi);
  if (!commas) check_gaps(at, loop.tegi, loop.tegi_lines, out.spacing);
  if (loop.full_finding != findings::none)
    at.found->amend(
        loop.full_finding,
        std::string(egi_full_stop) + ": " + plural(out.accepted, "record lies", "records lie") +
            " inside the OXTS span and a merge of capacity " + std::to_string(capacity) +
            " takes at most " + std::to_string(capacity - 1) +
            ", so the merge stops after this one; run it with --capacity " +
            std::to_string(egi_capacity_taking(out.accepted)) + " (or more)");
  if (!too_few_egi(static_cast<int>(std::min<long>(out.accepted, min_egi)))) return;
  const long at_line = loop.stop_line > 0 ? loop.stop_line : e.lines.back();
  std::string why;
  if (nox == 0)
    why = "the OXTS log holds no record";
  else
    why = "the OXTS span is " + number_text(t1) + " to " + number_text(tn) +
          " h and the EGI records the merge reads run from " + number_text(out.earliest) + " to " +
          number_text(out.latest) + " h; are both logs of the same journey and day?";
  fail(at, at_line, 0, finding_kind::too_few,
       std::string(too_few_stop) + ": " + plural(out.accepted, "record lies", "records lie") +
           " inside the OXTS span, and the merge needs " + std::to_string(min_egi) +
           ", so it stops here; " + why);
}

}  // namespace nb
