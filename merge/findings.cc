// merge/findings.cc: the findings of a check, counted, ordered and shown.
#include "merge/findings.h"

#include <algorithm>
#include <charconv>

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

}  // namespace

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

std::vector<std::string> findings::lines() const {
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
  // The last shown of each kind in each file, when more came.
  std::vector<long> seen(counts_.size(), 0);
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const finding* f : order) {
    std::string s = file_name(f->file);
    if (f->line > 0) {
      s += ':';
      append_number(s, f->line);
    }
    if (f->column > 0) {
      s += ':';
      append_number(s, f->column);
    }
    s += f->level == severity::error     ? ": error: "
         : f->level == severity::warning ? ": warning: "
                                         : ": note: ";
    // A merge stops at the first error; the others it meets only once that
    // one is mended.
    if (f->level == severity::error && f != first) s += "once the first error is mended: ";
    s += f->text;
    const std::size_t k = slot(f->file, f->kind);
    const long more = counts_[k] - shown_per_kind;
    if (++seen[k] == shown_per_kind && more > 0) {
      s += " [";
      append_number(s, more);
      s += more == 1 ? " more like this one is not shown]" : " more like this one are not shown]";
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace nb
