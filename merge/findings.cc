// merge/findings.cc: the findings of a check, counted, ordered and shown.
#include "merge/findings.h"

#include <algorithm>
#include <charconv>
#include <iterator>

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
    "dialogue_ends",   "dialogue_value", "dialogue_form", "params_short",    "name_blank",
    "name_invalid",    "name_cut",       "log_missing",   "log_unreadable",  "log_is_result",
    "same_file",       "bad_value",      "no_record",     "capacity",        "time_inversion",
    "too_few",         "value_count",    "value_slash",   "last_incomplete", "decimal_comma",
    "seconds",         "after_midnight", "time_back",     "time_repeated",   "never_read",
    "long_gap",        "not_finite",     "no_line_end",   "cr_alone",        "byte_order_mark",
    "spacing_swapped", "little_overlap", "tau_none",      "tau_long",        "result_place",
    "result_way",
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

}  // namespace nb
