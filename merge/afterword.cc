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
#include "merge/findings.h"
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
  return k == 1 || !goes_past_midnight(t[k - 1], t[k]);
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

// One warning line on standard error, after the program's name.
int warn(std::string_view file, std::string_view text, long line = 0, long column = 0) {
  static constexpr std::string_view program = "navblend: ";
  char out[message_capacity];
  program.copy(out, program.size());
  const std::size_t n =
      warning_words(file, text, line, column, std::span<char>(out).subspan(program.size()));
  say(out, program.size() + n);
  return 1;
}

// One line for each kind of mend the account of the unit holds, with the
// first place, in the check's words. Asterisks whose first field is one a
// cause told already fills (times that are no hours, positions too large)
// are that cause's consequence, and left unsaid.
int tell_account(const unit& u, bool times_told, bool positions_told) {
  mend_lines m;
  tell_mends(account_of(u.in), u.number, m);
  int told = 0;
  for (int k = 0; k < m.count; ++k) {
    const int field = tally(account_of(u.in), mend::asterisks).field;
    if (m.lines[k].kind == finding_kind::asterisks &&
        ((times_told && field == 1) || (positions_told && (field == 2 || field == 3))))
      continue;
    told += warn(u.name, m.lines[k].words(), m.lines[k].line, m.lines[k].column);
  }
  return told;
}

}  // namespace

std::size_t warning_words(std::string_view file, std::string_view text, long line, long column,
                          std::span<char> out) {
  char num[24], col[24];
  const std::string_view line_text(
      num, static_cast<std::size_t>(std::to_chars(num, num + sizeof num, line).ptr - num));
  const std::string_view column_text(
      col, static_cast<std::size_t>(std::to_chars(col, col + sizeof col, column).ptr - col));
  if (line <= 0) return join_text({file, ": warning: ", text}, out);
  if (column <= 0) return join_text({file, ":", line_text, ": warning: ", text}, out);
  return join_text({file, ":", line_text, ":", column_text, ": warning: ", text}, out);
}

bool tell_plainly_wrong(const run& r, int ndrape) {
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
  const int before_times = told;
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
  const bool times_told = told > before_times;
  plausibility_line judged[3];
  const journey_view view{r.tox, r.ox2, r.ox3, r.ox7, r.nox, r.tegi, r.negi, r.tegi_ordered};
  const plausibility judged_journey = judge_journey(view);
  const int n = tell_plausibility(judged_journey, r.nox, judged);
  for (int k = 0; k < n; ++k)
    told += warn(judged[k].unit == unit_oxts ? oxts : egi, judged[k].words.words());
  for (int u : {unit_oxts, unit_egi, unit_dif, unit_coo})
    told += tell_account(find_unit(u), times_told, judged_journey.unshown > 0);
  if (told == 0) return false;
  static constexpr std::string_view closing =
      "navblend: the results are likely wrong; navblend --check with the same dialogue "
      "tells why, with the lines";
  say(closing.data(), closing.size());
  return true;
}

}  // namespace nb
