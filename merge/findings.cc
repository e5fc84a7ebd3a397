// merge/findings.cc: the findings of a check, counted, ordered and shown.
#include "merge/findings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "merge/decisions.h"
#include "merge/run.h"
#include "textio/free_in.h"

namespace nb {

namespace {

constexpr auto kind_count = static_cast<std::size_t>(finding_kind::kinds);

std::size_t slot(int file, finding_kind kind) {
  return static_cast<std::size_t>(file) * kind_count + static_cast<std::size_t>(kind);
}

void append_number(std::string& s, long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

constexpr const char* kind_names[] = {
    "dialogue_ends",   "dialogue_value", "dialogue_form", "params_short",      "name_blank",
    "name_invalid",    "name_cut",       "log_missing",   "log_unreadable",    "log_is_result",
    "same_file",       "bad_value",      "no_record",     "capacity",          "time_inversion",
    "too_few",         "value_count",    "value_slash",   "last_incomplete",   "decimal_comma",
    "seconds",         "after_midnight", "time_back",     "time_repeated",     "never_read",
    "long_gap",        "not_finite",     "no_line_end",   "cr_alone",          "byte_order_mark",
    "spacing_swapped", "little_overlap", "tau_none",      "tau_long",          "result_place",
    "empty_value",     "extra_values",   "asterisks",     "positions_unshown", "radians",
    "longitude_seam",  "result_way",
};
// A kind added to the enumeration needs its name here, in the same place.
static_assert(std::size(kind_names) == kind_count);

}  // namespace

const char* kind_name(finding_kind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

const char* severity_name(severity level) {
  return level == severity::error ? "error" : level == severity::warning ? "warning" : "note";
}

int findings::add_file(std::string_view name) {
  for (std::size_t k = 0; k < files_.size(); ++k)
    if (files_[k] == name) return static_cast<int>(k);
  files_.emplace_back(name);
  counts_.resize(files_.size() * kind_count, 0);
  return static_cast<int>(files_.size() - 1);
}

std::size_t findings::add(int file, long line, long column, severity level, finding_kind kind,
                          std::string text) {
  if (level == severity::error) ++errors_;
  if (level == severity::warning) ++warnings_;
  if (level == severity::note) ++notes_;
  long& count = counts_[slot(file, kind)];
  ++count;
  // The first error is always kept: it is the one shown first.
  if (count > shown_per_kind && !(level == severity::error && first_error_ == none)) return none;
  if (level == severity::error && first_error_ == none) first_error_ = kept_.size();
  kept_.push_back({file, line, column, level, kind, std::move(text)});
  return kept_.size() - 1;
}

void findings::amend(std::size_t place, std::string text) {
  if (place < kept_.size()) kept_[place].text = std::move(text);
}

std::vector<findings::shown_finding> findings::shown() const {
  std::vector<const finding*> order;
  order.reserve(kept_.size());
  for (const finding& f : kept_) order.push_back(&f);
  // Stable: two findings at one place keep the order they were found in.
  const finding* const first = first_error_ != none ? &kept_[first_error_] : nullptr;
  std::stable_sort(order.begin(), order.end(), [first](const finding* a, const finding* b) {
    if ((a == first) != (b == first)) return a == first;
    if (a->file != b->file) return a->file < b->file;
    if (a->line != b->line) return a->line < b->line;
    return a->column < b->column;
  });
  // The last shown of each kind in each file carries the count of the rest.
  std::vector<long> seen(counts_.size(), 0);
  std::vector<shown_finding> out;
  out.reserve(order.size());
  for (const finding* f : order) {
    const std::size_t k = slot(f->file, f->kind);
    const long rest = counts_[k] - shown_per_kind;
    const long more = ++seen[k] == shown_per_kind && rest > 0 ? rest : 0;
    out.push_back({f, f == first, more});
  }
  return out;
}

std::vector<std::string> findings::lines() const {
  std::vector<std::string> out;
  for (const shown_finding& s : shown()) {
    const finding* f = s.what;
    std::string line = file_name(f->file);
    if (f->line > 0) {
      line += ':';
      append_number(line, f->line);
    }
    if (f->column > 0) {
      line += ':';
      append_number(line, f->column);
    }
    line += ": ";
    line += severity_name(f->level);
    line += ": ";
    // A merge stops at the first error; the others it meets only once that
    // one is mended.
    if (f->level == severity::error && !s.first_error) line += "once the first error is mended: ";
    line += f->text;
    if (s.more > 0) {
      line += " [";
      append_number(line, s.more);
      line +=
          s.more == 1 ? " more like this one is not shown]" : " more like this one are not shown]";
    }
    out.push_back(std::move(line));
  }
  return out;
}

namespace {

struct one_line {
  std::string_view line;
  bool given = false;
};

std::optional<std::string_view> next_of_one(void* ctx) {
  auto& o = *static_cast<one_line*>(ctx);
  if (o.given) return std::nullopt;
  o.given = true;
  return o.line;
}

}  // namespace

int count_values(std::string_view line) {
  // Only lines that look wrong come here: a few allocations are no cost.
  std::vector<double> v(max_counted);
  std::vector<in_item> items;
  items.reserve(max_counted);
  for (double& x : v) items.emplace_back(&x);
  one_line src{line};
  const free_outcome o = parse_free({&next_of_one, &src}, items);
  if (o.err != error::none) return -1;
  return static_cast<int>(o.items);
}

bool has_decimal_commas(std::string_view line, int expected) {
  bool between_digits = false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t k = 1; k + 1 < line.size() && !between_digits; ++k)
    between_digits = line[k] == ',' && digit(line[k - 1]) && digit(line[k + 1]);
  if (!between_digits) return false;
  std::string points(line);
  std::replace(points.begin(), points.end(), ',', '.');
  return count_values(points) == expected;
}

namespace {

// The values of a record, by their place from 1, as the example journey
// and the export name them; the EGI log's 8th is its second altitude.
constexpr const char* value_names[] = {"",      "time", "latitude", "longitude",      "altitude",
                                       "pitch", "roll", "heading",  "second altitude"};

// The text of a number: shortest for a real, whole for a count.
struct number {
  char text[32];
  std::size_t size;
  explicit number(long v)
      : size(static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text)) {}
  explicit number(double v)
      : size(static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text)) {}
  operator std::string_view() const { return {text, size}; }  // NOLINT: joined as text
};

constexpr const char* ordinals[] = {"", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"};

const char* value_name(int k) { return k >= 1 && k <= 8 ? value_names[k] : ""; }
const char* ordinal_of(int k) { return k >= 1 && k <= 8 ? ordinals[k] : ""; }

// A log whose first line already holds the other log's count: the names on
// the dialogue's first two lines may be the wrong way round.
std::string_view swapped_words(const read_account& a, int unit, const mend_tally& t,
                               std::span<char> out) {
  const int other = unit == unit_oxts ? egi_values : oxts_values;
  if (t.line != 1 || a.odd_cut || !a.odd_kept || count_values(odd_record(a)) != other) return "";
  const number n(static_cast<long>(other));
  const std::size_t k =
      join_text({" (the first such line holds ", n, ", as an ", unit == unit_oxts ? "EGI" : "OXTS",
                 " record does: were the two names swapped?)"},
                out);
  return {out.data(), k};
}

void add_line(mend_lines& out, finding_kind kind, const mend_tally& t,
              std::initializer_list<std::string_view> parts) {
  mend_line& m = out.lines[out.count++];
  m.kind = kind;
  m.line = t.line;
  m.column = t.column;
  m.size = join_text(parts, m.text);
}

// What a log's reader did, kind by kind.
void tell_log_mends(const read_account& a, int unit, mend_lines& out) {
  const bool oxts = unit == unit_oxts;
  const number want(static_cast<long>(oxts ? oxts_values : egi_values));
  const bool commas = read_with_decimal_commas(a, unit);
  auto s = [](long n, const char* one, const char* many) { return n == 1 ? one : many; };

  const mend_tally& null = tally(a, mend::null_value);
  if (null.count > 0) {
    const number n(null.count), kept(null.kept);
    if (oxts)
      add_line(out, finding_kind::empty_value, null,
               {n, s(null.count, " empty value", " empty values"), " read as ", kept, " (",
                value_name(null.field), ", the ", ordinal_of(null.field),
                " value): an OXTS record starts from zeros, so its corrected record is off, "
                "and at an EGI time its difference is wrong, which the smoothing spreads over "
                "every corrected record; give every value"});
    else
      add_line(out, finding_kind::empty_value, null,
               {n, s(null.count, " empty value", " empty values"), " left as ", kept, " (",
                value_name(null.field), ", the ", ordinal_of(null.field),
                " value), what the record before gave: its difference is wrong, and the "
                "smoothing spreads it over every corrected record; give every value"});
  }
  const mend_tally& completed = tally(a, mend::completed);
  const mend_tally& skipped = tally(a, mend::skipped);
  if (commas) {
    // Each such record is cut into more values than it holds, or fewer.
    const mend_tally& first =
        completed.count == 0 || (skipped.count > 0 && skipped.line < completed.line) ? skipped
                                                                                     : completed;
    const long count = completed.count + skipped.count;
    const number n(count);
    add_line(out, finding_kind::decimal_comma, first,
             {n, s(count, " record", " records"),
              " written with decimal commas: the merge reads 12,5 as the two values 12 and 5, "
              "so these records get wrong values, and the results with them; write decimal "
              "points"});
  } else {
    char room[200];
    if (completed.count > 0) {
      const std::string_view swapped = swapped_words(a, unit, completed, room);
      const number n(completed.count);
      add_line(out, finding_kind::value_count, completed,
               {n, s(completed.count, " record", " records"), " with fewer than ", want,
                " values on ", s(completed.count, "its line", "their lines"),
                " completed from the next line, whose own record is lost: values land in the "
                "wrong channels and the results move with them; give every record its ",
                want, " values on one line", swapped});
    }
    if (skipped.count > 0) {
      const std::string_view swapped = swapped_words(a, unit, skipped, room);
      const number n(skipped.count);
      add_line(out, finding_kind::extra_values, skipped,
               {n, s(skipped.count, " record holds", " records hold"), " more than the ", want,
                " values the merge reads: the rest of ", s(skipped.count, "its", "each"),
                " line is skipped, and the results are as without it; remove the extra values",
                swapped});
    }
  }
  const mend_tally& slash = tally(a, mend::slash);
  if (slash.count > 0) {
    const number n(slash.count), before(static_cast<long>(slash.field - 1));
    add_line(out, finding_kind::value_slash, slash,
             {n, s(slash.count, " record ends its", " records end their"),
              " values at a slash (the first after ", before, " of ", want, "): the merge keeps ",
              oxts ? "0 for" : "the previous record's values in",
              " the rest, and the results move with them; give every value, or remove the "
              "slash"});
  }
  const mend_tally& cut = tally(a, mend::cut_by_end);
  if (cut.count > 0) {
    const number held(static_cast<long>(cut.field));
    add_line(out, finding_kind::last_incomplete, cut,
             {"the last record holds only ", held, " of ", want,
              " values and the log ends there: the merge drops it",
              oxts ? ""
                   : ", though the time read from it still ends the window of corrected "
                     "OXTS records",
              "; complete it or remove it"});
  }
}

}  // namespace

bool read_with_decimal_commas(const read_account& a, int unit) {
  const int want = unit == unit_oxts ? oxts_values : egi_values;
  return a.odd_kept && !a.odd_cut && has_decimal_commas(odd_record(a), want);
}

void tell_mends(const read_account& a, int unit, mend_lines& out) {
  out.count = 0;
  if (unit == unit_oxts || unit == unit_egi) return tell_log_mends(a, unit, out);
  const mend_tally& stars = tally(a, mend::asterisks);
  if (stars.count == 0) return;
  const number n(stars.count);
  add_line(out, finding_kind::asterisks, stars,
           {n, stars.count == 1 ? " value" : " values",
            " too wide for the record's fields written as asterisks (the first: ",
            value_name(stars.field), "): the file cannot hold what the merge computed there"});
}

namespace {

// What the result fields show before the point: F12.7 four places for
// channel 2, F13.7 five for channel 3, a minus taking one of them.
bool position_shown(double lat, double lon) {
  return !(lat <= -1000 || lat >= 10000 || lon <= -10000 || lon >= 100000);
}

// Radians stay within 2 pi; a NaN is no angle at all.
bool within_turn(double a) { return std::fabs(a) <= 2 * std::numbers::pi; }

// A journey of this many records whose every angle is within 2 pi is no
// journey in degrees: it would have to stay near 0 N 0 E and head north.
constexpr int many_records = 100;

// The first accepted EGI record at or after time t (1-based), negi + 1 for none.
int first_egi_from(const journey_view& j, double t) {
  if (j.tegi_ordered)
    return static_cast<int>(std::lower_bound(j.tegi + 1, j.tegi + j.negi + 1, t) - j.tegi);
  return 1;
}

}  // namespace

// Whether any OXTS record of the journey may hold a position too large for
// the result fields or a step of the longitude across the seam: each value
// against the middle of its range, two records a step in vector lanes
// without a branch. A NaN counts as either, for the exact look after it.
bool may_be_odd(const journey_view& j) {
  using pair = double __attribute__((vector_size(16)));
  using mask = std::int64_t __attribute__((vector_size(16)));
  constexpr mask magnitude = {INT64_MAX, INT64_MAX};
  // position_shown's ranges as a middle and a half width.
  constexpr pair lat_mid = {4500, 4500}, lat_half = {5500, 5500};
  constexpr pair lon_mid = {45000, 45000}, lon_half = {55000, 55000};
  constexpr pair seam = {180, 180};
  auto abs = [](pair v) { return reinterpret_cast<pair>(reinterpret_cast<mask>(v) & magnitude); };
  mask odd = {0, 0};
  int k = 2;
  for (; k + 1 <= j.nox; k += 2) {
    pair lat, lon, before;
    std::memcpy(&lat, j.ox2 + k, sizeof lat);
    std::memcpy(&lon, j.ox3 + k, sizeof lon);
    std::memcpy(&before, j.ox3 + k - 1, sizeof before);
    odd |= ~(abs(lat - lat_mid) < lat_half) | ~(abs(lon - lon_mid) < lon_half) |
           ~(abs(lon - before) <= seam);
  }
  bool any = (odd[0] | odd[1]) != 0;
  // The first record, and the last when the pairs leave it.
  for (int e : {1, k}) {
    if (e > j.nox) continue;
    any = any || !position_shown(j.ox2[e], j.ox3[e]) ||
          (e > 1 && !(std::fabs(j.ox3[e] - j.ox3[e - 1]) <= 180));
  }
  return any;
}

plausibility judge_journey(const journey_view& j) {
  plausibility p;
  // The journeys that hold neither, nearly all, pass one cheap look.
  const bool odd = may_be_odd(j);
  // Radians: the first angle beyond 2 pi ends the look, at once in degrees.
  p.radians = j.nox >= many_records;
  for (int k = 1; k <= j.nox && p.radians; ++k)
    p.radians = within_turn(j.ox2[k]) && within_turn(j.ox3[k]) && within_turn(j.ox7[k]);
  if (!odd) return p;
  for (int k = 1; k <= j.nox; ++k) p.unshown += position_shown(j.ox2[k], j.ox3[k]) ? 0 : 1;
  // A step of more than 180 degrees in longitude crosses the seam; the EGI
  // records whose time falls inside it meet a longitude far from both.
  for (int k = 2; k <= j.nox; ++k) {
    if (!(std::fabs(j.ox3[k] - j.ox3[k - 1]) > 180)) continue;
    for (int e = first_egi_from(j, j.tox[k - 1]); e <= j.negi; ++e) {
      const double t = j.tegi[e];
      if (j.tegi_ordered && t > j.tox[k]) break;
      if (!(j.tox[k - 1] < t && t < j.tox[k])) continue;
      if (p.seam++ == 0 || t < p.seam_time) p.seam_time = t;
    }
  }
  return p;
}

int tell_plausibility(const plausibility& p, int nox, plausibility_line (&out)[3]) {
  int n = 0;
  auto add = [&](int unit, finding_kind kind, std::initializer_list<std::string_view> parts) {
    plausibility_line& l = out[n++];
    l.unit = unit;
    l.words.kind = kind;
    l.words.size = join_text(parts, l.words.text);
  };
  const number all(static_cast<long>(nox));
  if (p.unshown > 0) {
    const number k(p.unshown);
    add(unit_oxts, finding_kind::positions_unshown,
        {k, " of the ", all,
         " positions are too large for the result fields (latitude -999.9999999 to "
         "9999.9999999, longitude -9999.9999999 to 99999.9999999), so navblend.coo shows them "
         "as asterisks: projected coordinates? Log them with an origin taken off; "
         "navblend-export -P --crs EPSG:CODE --origin NORTH,EAST puts it back"});
  }
  if (p.radians)
    add(unit_oxts, finding_kind::radians,
        {"every latitude, longitude and heading of the ", all,
         " records lies within 2 pi: they look like radians, but the merge takes degrees, and "
         "the track lands near 0 N 0 E; log degrees (radians times 180 / pi)"});
  if (p.seam > 0) {
    const number k(p.seam), t(p.seam_time);
    add(unit_egi, finding_kind::longitude_seam,
        {k, p.seam == 1 ? " EGI record (at " : " EGI records (the first at ", t,
         p.seam == 1 ? " h) lies" : " h) lie",
         " between two OXTS records on either side of the 180 degree meridian: the "
         "longitude interpolated there lies far from both, so the difference is off by up to "
         "360 degrees and the smoothing spreads it over every corrected record; log longitudes "
         "from 0 to 360 (add 360 to the negative ones) for such a journey"});
  }
  return n;
}

}  // namespace nb
