// merge/log_reader.cc: a log read as the merge reads it, line by line.
#include "merge/log_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "config/target.h"
#include "textio/decimal.h"
#include "textio/plain_in.h"

#if defined(NAVBLEND_SSE2)
#include <emmintrin.h>
#endif

namespace nb {

namespace {

// A line supplies values to a read unless it is empty or blank.
bool holds_values(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return !is_value_blank(c); });
}

// A byte that ends or pads a line without being part of a value.
bool is_padding(char c) { return is_value_blank(c) || c == '\r'; }

}  // namespace

log_reader::log_reader(byte_source source, void* ctx, std::size_t first_block)
    : source_(source), source_ctx_(ctx), first_block_(first_block) {}

std::size_t log_reader::pull(void* ctx, char* dst, std::size_t n) {
  auto& r = *static_cast<log_reader*>(ctx);
  const std::size_t got = r.source_(r.source_ctx_, dst, n);
  if (got == 0) {
    r.watch_.finish();
    return 0;
  }
  r.watch_.pass(dst, got);
  return got;
}

void byte_watch::finish() {
  // A last line ended by a CR has its line end; one with values and no
  // end at all is the one to tell of.
  facts_.unended_last_line = tail_values_ && !cr_pending_;
  facts_.last_line = lfs_ + (tail_bytes_ ? 1 : 0);
}

void byte_watch::cr_alone() {
  if (facts_.cr_alone++ == 0) facts_.cr_alone_line = lfs_ + 1;
}

// The mark at the start, and the CR that ended the bytes before: false when
// nothing more is to be done with these bytes.
bool byte_watch::start(const char* p, std::size_t n) {
  static constexpr unsigned char mark[] = {0xEF, 0xBB, 0xBF};
  if (bytes_ == 0 && n >= 3 && std::memcmp(p, mark, 3) == 0) facts_.byte_order_mark = true;
  bytes_ += n;
  if (cr_pending_ && *p != '\n') cr_alone();
  cr_pending_ = false;
  return n > 0;
}

// What follows the last LF of [p, end), when there is one; with none, the
// bytes continue the line before them.
void byte_watch::after_last_lf(const char* p, const char* end) {
  const char* t = end;
  while (t > p && t[-1] != '\n') --t;
  if (t == p) {
    tail_bytes_ = true;
    tail_values_ = tail_values_ || !std::all_of(p, end, is_padding);
    return;
  }
  tail_bytes_ = t != end;
  tail_values_ = !std::all_of(t, end, is_padding);
}

// Passes n more bytes: the mark at the start, the CRs that no LF follows,
// the LFs (for line numbers) and what follows the last of them.
void byte_watch::pass_general(const char* p, std::size_t n) {
  if (!start(p, n)) return;
  const char* const end = p + n;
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

void byte_watch::pass(const char* p, std::size_t n) {
#if defined(NAVBLEND_SSE2)
  if (reference_io) return pass_general(p, n);
  if (!start(p, n)) return;
  const char* const end = p + n;
  const char* q = p;
  // Each byte with the one after it: a CR followed by an LF is a line end,
  // and only a CR without one needs a closer look. LFs are counted in byte
  // lanes (each match subtracts -1), summed before a lane could pass 255.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i lanes = _mm_setzero_si128();
  int steps = 0;
  auto add_lanes = [&] {
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    lfs_ += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    lanes = _mm_setzero_si128();
    steps = 0;
  };
  auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  // Two vectors a step: each lane gains at most 2, summed every 127 steps.
  for (; end - q > 32; q += 32) {
    const __m128i v0 = load(q), v1 = load(q + 16);
    const __m128i lf0 = _mm_cmpeq_epi8(v0, lf), lf1 = _mm_cmpeq_epi8(v1, lf);
    const __m128i alone =
        _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(load(q + 1), lf), _mm_cmpeq_epi8(v0, cr)),
                     _mm_andnot_si128(_mm_cmpeq_epi8(load(q + 17), lf), _mm_cmpeq_epi8(v1, cr)));
    if (_mm_movemask_epi8(alone) != 0) {
      add_lanes();
      pass_bytes(q, q + 32, end);
      continue;
    }
    lanes = _mm_sub_epi8(_mm_sub_epi8(lanes, lf0), lf1);
    if (++steps == 127) add_lanes();
  }
  add_lanes();
  pass_bytes(q, end, end);
  after_last_lf(p, end);
#else
  pass_general(p, n);
#endif
}

// [from, to) one byte at a time, the bytes up to end following them.
void byte_watch::pass_bytes(const char* from, const char* to, const char* end) {
  for (const char* q = from; q < to; ++q) {
    if (*q == '\n') {
      ++lfs_;
    } else if (*q == '\r') {
      if (q + 1 == end)
        cr_pending_ = true;
      else if (q[1] != '\n')
        cr_alone();
    }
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
  r.trace_.last_record = *rec;
  if (holds_values(*rec) && r.value_lines_++ == 0) {
    r.first_line_ = r.line_;
    r.first_view_ = *rec;
    r.trace_.first_line = r.line_;
    r.trace_.first_size = rec->size();
  }
  r.trace_.value_records = r.value_lines_;
  return rec;
}

log_read log_reader::read(std::span<const in_item> items) {
  log_read out;
  // The merge's fast path first, exactly as its read_free takes it.
  const std::size_t begin = s_.begin + (s_.skip_to_lf ? 1 : 0);
  const long extra_before = tally(s_.account, mend::skipped).count;
  if (take_plain_record(s_, items)) {
    ++line_;
    // The record ends just before its line end: a CR, an LF, or CR LF.
    const char* const buf = s_.buf.get();
    const char* stop = buf + s_.begin - 1;
    if (*stop == '\n' && stop > buf + begin && stop[-1] == '\r') --stop;
    out.outcome.items = items.size();
    out.line = out.last_line = line_;
    out.value_lines = 1;
    out.plain = true;
    // The fast path counts a record with values after the last item.
    out.extra = tally(s_.account, mend::skipped).count != extra_before;
    out.first_text = std::string_view(buf + begin, static_cast<std::size_t>(stop - buf) - begin);
    return out;
  }
  first_line_ = 0;
  value_lines_ = 0;
  first_view_ = {};
  first_copy_.clear();
  current_ = {};
  trace_ = {};
  trace_.records_before = line_;
  out.outcome = parse_free({&log_reader::next_record, this}, items);
  note_read(s_.account, trace_, out.outcome, items.size());
  out.line = first_line_ != 0 ? first_line_ : line_ + (out.outcome.end_of_file ? 1 : 0);
  out.last_line = line_;
  out.value_lines = value_lines_;
  out.first_text = first_copy_.empty() ? first_view_ : std::string_view(first_copy_);
  const free_outcome& o = out.outcome;
  if (o.err == error::none && !o.end_of_file && o.items == items.size() &&
      o.rest <= current_.size())
    out.extra = holds_values(current_.substr(o.rest));
  // The first odd read's record, kept as the merge's reader keeps it.
  read_account& account = s_.account;
  const bool odd = o.err == error::none && !o.end_of_file && (value_lines_ > 1 || out.extra);
  if (odd && !account.odd_kept) {
    keep_odd_record(account, out.first_text);
    account.odd_kept = true;
  }
  return out;
}

}  // namespace nb
