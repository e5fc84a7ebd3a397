// merge/afterword.cc: after a merge that completed, what it read that makes
// its results plainly wrong, told on standard error in the check's form.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "merge/decisions.h"
#include "merge/run.h"
#include "textio/console.h"
#include "textio/unit.h"

namespace nb {
namespace {

// An F10.7 time field holds -9.9999999 to 99.9999999; beyond, asterisks.
bool time_shows(double t) { return t > -10 && t < 100; }

// Times of 24 h or more that do not go on from a time below 24 within an
// hour: seconds, or a count that does not run on from the day before.
bool hours_past_day(const double* t, int n) {
  for (int k = 1; k <= n; ++k) {
    if (!(t[k] >= 24)) continue;
    return k == 1 || !(t[k - 1] < 24 && oxts_gap(t, k) > 0 && oxts_gap(t, k) <= seconds_per_hour);
  }
  return false;
}

bool all_finite(const double* s, int n) {
  for (int k = 1; k <= n; ++k)
    if (!std::isfinite(s[k])) return false;
  return true;
}

// "navblend: FILE: warning: TEXT", one line.
int warn(std::string_view file, std::string_view text) {
  err_begin();
  err_put("navblend: ");
  err_put(file);
  err_put(": warning: ");
  err_put(text);
  err_end();
  return 1;
}

}  // namespace

void tell_plainly_wrong(const run& r, int ndrape) {
  const std::string_view oxts = find_unit(unit_oxts).name;
  const std::string_view egi = find_unit(unit_egi).name;
  int told = 0;
  const double* const ox[7] = {r.tox, r.ox2, r.ox3, r.ox4, r.ox5, r.ox6, r.ox7};
  if (!std::all_of(std::begin(ox), std::end(ox),
                   [&](const double* s) { return all_finite(s, r.nox); }))
    told += warn(oxts,
                 "the log holds NaN or infinite values; every result they reach is NaN or "
                 "asterisks");
  if (!all_finite(r.tegi, r.negi))
    told += warn(egi,
                 "the log holds NaN or infinite times; every result they reach is NaN or "
                 "asterisks");
  if (hours_past_day(r.tox, r.nox))
    told += warn(oxts, "times of 24 h or more that do not go on past midnight: are they seconds?");
  if (hours_past_day(r.tegi, r.negi))
    told += warn(egi, "times of 24 h or more that do not go on past midnight: are they seconds?");
  if (ndrape == 0)
    told += warn(coo_name, "no OXTS record lies inside the EGI window: the file holds no record");
  bool any_shows = false;
  for (int k = 1; k <= r.nox && !any_shows; ++k)
    any_shows = in_window(r.tfirst, r.tlast, r.tox[k]) && time_shows(r.tox[k]);
  if (ndrape > 0 && !any_shows)
    told += warn(coo_name, "every time field shows asterisks: the times are not hours of the day");
  if (told == 0) return;
  err_begin();
  err_put(
      "navblend: the results are likely wrong; navblend --check with the same dialogue "
      "tells why, with the lines");
  err_end();
}

}  // namespace nb
