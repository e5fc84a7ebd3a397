// merge/log_reader.cc: a log read as the merge reads it, line by line.
#include "merge/log_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "textio/plain_in.h"

namespace nb {

namespace {

// A line supplies values to a read unless it is empty or blank.
bool holds_values(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return !is_value_blank(c); });
}

// A byte that ends or pads a line without being part of a value.
bool is_padding(char c) { return is_value_blank(c) || c == '\r'; }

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

log_reader::log_reader(byte_source source, void* ctx, std::size_t first_block)
    : source_(source), source_ctx_(ctx), first_block_(first_block) {}

std::size_t log_reader::pull(void* ctx, char* dst, std::size_t n) {
  auto& r = *static_cast<log_reader*>(ctx);
  const std::size_t got = r.source_(r.source_ctx_, dst, n);
  if (got == 0) {
    // A last line ended by a CR has its line end; one with values and no
    // end at all is the one to tell of.
    r.facts_.unended_last_line = r.tail_values_ && !r.cr_pending_;
    r.facts_.last_line = r.lfs_ + (r.tail_bytes_ ? 1 : 0);
    return 0;
  }
  r.watch(dst, got);
  return got;
}

// Passes n more bytes: the mark at the start, the CRs that no LF follows,
// the LFs (for line numbers) and what follows the last of them.
void log_reader::watch(const char* p, std::size_t n) {
  static constexpr unsigned char mark[] = {0xEF, 0xBB, 0xBF};
  if (bytes_ == 0 && n >= 3 && std::memcmp(p, mark, 3) == 0) facts_.byte_order_mark = true;
  bytes_ += n;
  const char* const end = p + n;
  auto cr_alone = [this] {
    if (facts_.cr_alone++ == 0) facts_.cr_alone_line = lfs_ + 1;
  };
  if (cr_pending_ && *p != '\n') cr_alone();
  cr_pending_ = false;
  while (p < end) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* const line_end = lf != nullptr ? lf : end;
    for (const char* q = p;; ++q) {
      q = static_cast<const char*>(std::memchr(q, '\r', static_cast<std::size_t>(line_end - q)));
      if (q == nullptr) break;
      if (q + 1 < line_end)
        cr_alone();
      else if (lf == nullptr)
        cr_pending_ = true;  // the next bytes decide
    }
    if (lf == nullptr) {
      tail_bytes_ = true;
      tail_values_ = tail_values_ || !std::all_of(p, end, is_padding);
      break;
    }
    ++lfs_;
    tail_bytes_ = false;
    tail_values_ = false;
    p = lf + 1;
  }
}

std::optional<std::string_view> log_reader::next_record(void* ctx) {
  auto& r = *static_cast<log_reader*>(ctx);
  // Cutting the next record may move the buffer under the first one.
  if (r.value_lines_ == 1 && r.first_copy_.empty()) r.first_copy_.assign(r.first_view_);
  const auto rec = cut_record(r.s_, false, &log_reader::pull, &r, r.first_block_);
  if (!rec) return rec;
  ++r.line_;
  r.current_ = *rec;
  if (holds_values(*rec) && r.value_lines_++ == 0) {
    r.first_line_ = r.line_;
    r.first_view_ = *rec;
  }
  return rec;
}

log_read log_reader::read(std::span<const in_item> items) {
  log_read out;
  // The merge's fast path first, exactly as its read_free takes it.
  const std::size_t begin = s_.begin + (s_.skip_to_lf ? 1 : 0);
  std::size_t values_end = 0;
  if (take_plain_record(s_, items, &values_end)) {
    ++line_;
    const char* const buf = s_.buf.get();
    const char* rest = buf + values_end;
    while (is_value_blank(*rest)) ++rest;
    const char* stop = rest;
    while (*stop != '\r' && *stop != '\n') ++stop;
    out.outcome.items = items.size();
    out.line = out.last_line = line_;
    out.value_lines = 1;
    out.extra = rest != stop;
    out.first_text = std::string_view(buf + begin, static_cast<std::size_t>(stop - buf) - begin);
    return out;
  }
  first_line_ = 0;
  value_lines_ = 0;
  first_view_ = {};
  first_copy_.clear();
  current_ = {};
  out.outcome = parse_free({&log_reader::next_record, this}, items);
  out.line = first_line_ != 0 ? first_line_ : line_ + (out.outcome.end_of_file ? 1 : 0);
  out.last_line = line_;
  out.value_lines = value_lines_;
  out.first_text = first_copy_.empty() ? first_view_ : std::string_view(first_copy_);
  const free_outcome& o = out.outcome;
  if (o.err == error::none && !o.end_of_file && o.items == items.size() &&
      o.rest <= current_.size())
    out.extra = holds_values(current_.substr(o.rest));
  return out;
}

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

}  // namespace nb
