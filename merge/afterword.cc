// merge/afterword.cc: after a merge that completed, what it read that makes
// its results plainly wrong, told on standard error in the check's form.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "config/target.h"
#include "merge/decisions.h"
#include "merge/log_reader.h"
#include "merge/run.h"
#include "textio/console.h"
#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {
namespace {

// An F10.7 time field holds -9.9999999 to 99.9999999; beyond, asterisks.
bool time_shows(double t) { return t > -10 && t < 100; }

// The first k with t[k] of 24 h or more, n + 1 for none. In times known
// to be in order and free of NaN it is found by halving.
int first_past_day(const double* t, int n, bool ordered) {
  if (ordered) return static_cast<int>(std::lower_bound(t + 1, t + n + 1, 24.0) - t);
  int k = 1;
  while (k <= n && !(t[k] >= 24)) ++k;
  return k;
}

// Times of 24 h or more that do not go on from a time below 24 within an
// hour: seconds, or a count that does not run on from the day before.
bool hours_past_day(const double* t, int n, bool ordered) {
  const int k = first_past_day(t, n, ordered);
  if (k > n) return false;
  return k == 1 || !(t[k - 1] < 24 && oxts_gap(t, k) > 0 && oxts_gap(t, k) <= seconds_per_hour);
}

// A value is NaN or infinite when its exponent bits are all ones; adding
// one unit of the exponent then carries into the top bit. Or-ed over the
// series two values a step, without a branch: the series are long.
bool all_finite(const double* s, int n) {
  using pair = u64x2;
  constexpr std::uint64_t exponent = 0x7ffULL << 52;
  constexpr std::uint64_t unit = std::uint64_t{1} << 52;
  constexpr pair exponents = {exponent, exponent};
  constexpr pair units = {unit, unit};
  pair carried = {0, 0};
  int k = 1;
  for (; k < n; k += 2) {
    pair v;
    std::memcpy(&v, s + k, sizeof v);
    carried |= (v & exponents) + units;
  }
  std::uint64_t last = carried[0] | carried[1];
  if (k == n) last |= (std::bit_cast<std::uint64_t>(s[k]) & exponent) + unit;
  return (last >> 63) == 0;
}

// One line on standard error. A line that cannot be written changes
// nothing: the run completed, and its status says so.
void say(const char* text, std::size_t n) {
  err_begin();
  err_put({text, n});
  err_end();
}

// "navblend: FILE: warning: TEXT", or with the line "FILE:LINE:", one line.
int warn(std::string_view file, std::string_view text, long line = 0) {
  char num[24];
  const std::string_view line_text(
      num, static_cast<std::size_t>(std::to_chars(num, num + sizeof num, line).ptr - num));
  char out[message_capacity];
  const std::size_t n =
      line > 0 ? join_text({"navblend: ", file, ":", line_text, ": warning: ", text}, out)
               : join_text({"navblend: ", file, ": warning: ", text}, out);
  say(out, n);
  return 1;
}

// The line of the first read that was odd: where its kept record stood.
long first_odd_line(const read_shape& s) {
  if (s.extra_line == 0) return s.spread_line;
  if (s.spread_line == 0) return s.extra_line;
  return std::min(s.extra_line, s.spread_line);
}

// A log whose records mostly do not hold the count of values the merge
// reads: most reads left values on their record, or took them from more
// than one. Its kept record tells decimal commas from a count, and a count
// of the other log's from any other. One odd record among many is left to
// the check, which names it.
int tell_value_count(const unit& log, long reads, int expected, int other,
                     std::string_view other_log) {
  const read_shape& s = shape_of(log.in);
  const bool spread = 2 * s.spread > reads;
  if (reads <= 0 || !(spread || 2 * s.extra > reads)) return 0;
  const std::string_view record = odd_record(s);
  const long line = first_odd_line(s);
  if (!s.odd_cut && has_decimal_commas(record, expected))
    return warn(log.name,
                "decimal commas: the merge reads 12,5 as the two values 12 and 5, so the "
                "records get wrong values; write decimal points",
                line);
  char n1[24], n2[24], n3[24], n4[24];
  auto num = [](long v, char* b) {
    return std::string_view(b, static_cast<std::size_t>(std::to_chars(b, b + 24, v).ptr - b));
  };
  const std::string_view odd = num(spread ? s.spread : s.extra, n1);
  const std::string_view all = num(reads, n2);
  const std::string_view want = num(expected, n3);
  const int held = s.odd_cut ? -1 : count_values(record);
  const std::string_view held_text = num(held, n4);
  char text[600];
  std::size_t n = spread ? join_text({odd, " of ", all, " records take their ", want,
                                      " values from more than one line"},
                                     text)
                         : join_text({odd, " of ", all, " records hold more than the ", want,
                                      " values the merge reads"},
                                     text);
  if (held == other)
    n += join_text({" (this line holds ", held_text, ", as an ", other_log,
                    " record does: were the two names swapped?)"},
                   std::span(text + n, sizeof text - n));
  else if (held > 0)
    n += join_text({" (this line holds ", held_text, ")"}, std::span(text + n, sizeof text - n));
  return warn(log.name, {text, n}, line);
}

}  // namespace

void tell_plainly_wrong(const run& r, int ndrape) {
  const std::string_view oxts = find_unit(unit_oxts).name;
  const std::string_view egi = find_unit(unit_egi).name;
  int told = 0;
  const double* const ox[7] = {r.tox, r.ox2, r.ox3, r.ox4, r.ox5, r.ox6, r.ox7};
  // What a phase saw as it read needs no second look.
  if (!r.ox_finite && !std::all_of(std::begin(ox), std::end(ox),
                                   [&](const double* s) { return all_finite(s, r.nox); }))
    told += warn(oxts,
                 "the log holds NaN or infinite values; every result they reach is NaN or "
                 "asterisks");
  if (!r.tegi_finite && !all_finite(r.tegi, r.negi))
    told += warn(egi,
                 "the log holds NaN or infinite times; every result they reach is NaN or "
                 "asterisks");
  if (hours_past_day(r.tox, r.nox, r.tox_ordered))
    told += warn(oxts, "times of 24 h or more that do not go on past midnight: are they seconds?");
  if (hours_past_day(r.tegi, r.negi, r.tegi_ordered))
    told += warn(egi, "times of 24 h or more that do not go on past midnight: are they seconds?");
  if (ndrape == 0)
    told += warn(coo_name, "no OXTS record lies inside the EGI window: the file holds no record");
  bool any_shows = false;
  for (int k = 1; k <= r.nox && !any_shows; ++k)
    any_shows = in_window(r.tfirst, r.tlast, r.tox[k]) && time_shows(r.tox[k]);
  if (ndrape > 0 && !any_shows)
    told += warn(coo_name, "every time field shows asterisks: the times are not hours of the day");
  told += tell_value_count(find_unit(unit_oxts), r.nox, oxts_values, egi_values, "EGI");
  told += tell_value_count(find_unit(unit_egi), r.egi_reads, egi_values, oxts_values, "OXTS");
  if (told == 0) return;
  static constexpr std::string_view closing =
      "navblend: the results are likely wrong; navblend --check with the same dialogue "
      "tells why, with the lines";
  say(closing.data(), closing.size());
}

}  // namespace nb
