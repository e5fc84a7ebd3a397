// fuzz/read_fuzz.cc: the record cutter against a plain re-cut of the whole
// input, and the free-format and number cores on what it cuts.
//
// Input: byte 0 picks console or log rules, the buffer's first size and the
// item types; byte 1 how many bytes the source hands out a call; the rest is
// the source. A log is also read as the program reads one, through the
// plain-record fast path, against the general reader.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/free_in.h"
#include "textio/number_in.h"
#include "textio/plain_in.h"
#include "textio/records.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The records of a whole source, cut the plain way.
std::vector<std::string_view> plain_cut(std::string_view src, bool console) {
  std::vector<std::string_view> out;
  if (console) src = src.substr(0, src.find('\x1a'));
  std::size_t pos = 0;
  while (pos < src.size()) {
    if (console) {
      std::size_t lf = src.find('\n', pos);
      if (lf == std::string_view::npos) lf = src.size();
      std::string_view rec = src.substr(pos, lf - pos);
      if (lf < src.size() && !rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
      out.push_back(rec);
      pos = lf + 1;
      continue;
    }
    std::size_t t = src.find_first_of("\r\n", pos);
    if (t == std::string_view::npos) t = src.size();
    out.push_back(src.substr(pos, t - pos));
    if (t < src.size() && src[t] == '\r') t = src.find('\n', t);
    if (t == std::string_view::npos) break;
    pos = t + 1;
  }
  return out;
}

// A valid token with "-" in front reads as its exact negation (+0.0 stays).
void check_real(std::string_view token) {
  double v = 0;
  const nb::convert_result r = nb::convert_real(token, v);
  check(r.err == nb::error::none || r.err == nb::error::bad_character ||
        r.err == nb::error::real_range);
  if (r.err == nb::error::bad_character) check(r.pos < token.size());
  if (r.err != nb::error::none) return;
  const std::string neg = "-" + std::string(token);
  double w = 0;
  check(nb::convert_real(neg, w).err == nb::error::none);
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto wbits = std::bit_cast<std::uint64_t>(w);
  if (v == 0) {
    check(bits == 0 && wbits == 0);
  } else {
    check(wbits == (bits | 0x8000000000000000u));
  }
}

struct record_list {
  const std::vector<std::string_view>* recs;
  std::size_t next = 0;
};

std::optional<std::string_view> next_listed(void* ctx) {
  auto& l = *static_cast<record_list*>(ctx);
  if (l.next == l.recs->size()) return std::nullopt;
  return (*l.recs)[l.next++];
}

void free_reads(const std::vector<std::string_view>& recs, unsigned char flags) {
  double reals[8] = {};
  std::int32_t logicals[8] = {};
  std::vector<nb::in_item> items;
  for (int i = 0; i < 8; ++i) {
    if (flags & (1u << i))
      items.emplace_back(&logicals[i]);
    else
      items.emplace_back(&reals[i]);
  }
  record_list l{&recs};
  for (int reads = 0; reads < 64; ++reads) {
    const nb::free_outcome o = nb::parse_free({&next_listed, &l}, items);
    if (o.err == nb::error::bad_character) {
      check(o.column >= 1 && o.column <= o.record.size());
      check(o.text.size() == 1 && o.text[0] == o.record[o.column - 1]);
    }
    if (o.err != nb::error::none || o.end_of_file) return;
  }
}

// A log read as read_free reads it: the plain-record fast path where it
// applies, the general reader on the records it leaves.
struct fast_log {
  nb::read_state s;
  nb::memory_bytes src;
  std::size_t first_block;
  static std::optional<std::string_view> next(void* ctx) {
    auto& f = *static_cast<fast_log*>(ctx);
    return nb::cut_record(f.s, false, &nb::pull_memory, &f.src, f.first_block);
  }
};

// Reads of 7 reals through the fast path (or its portable step alone)
// give bit for bit the general reader's values and outcomes, read after
// read.
void plain_reads(std::string_view src, const std::vector<std::string_view>& recs, std::size_t chunk,
                 std::size_t first_block, bool portable) {
  double fast[7], slow[7];
  for (int k = 0; k < 7; ++k) fast[k] = slow[k] = -0.5 * k;
  std::vector<nb::in_item> fast_items, slow_items;
  for (int k = 0; k < 7; ++k) {
    fast_items.emplace_back(&fast[k]);
    slow_items.emplace_back(&slow[k]);
  }
  fast_log f{{}, {src, chunk}, first_block};
  record_list l{&recs};
  for (int reads = 0; reads < 100000; ++reads) {
    const bool taken = portable ? nb::take_plain_record_portable(f.s, fast_items)
                                : nb::take_plain_record(f.s, fast_items);
    nb::free_outcome a;
    if (!taken) a = nb::parse_free({&fast_log::next, &f}, fast_items);
    const nb::free_outcome b = nb::parse_free({&next_listed, &l}, slow_items);
    check(a.err == b.err && a.end_of_file == b.end_of_file);
    for (int k = 0; k < 7; ++k)
      check(std::bit_cast<std::uint64_t>(fast[k]) == std::bit_cast<std::uint64_t>(slow[k]));
    if (b.err != nb::error::none || b.end_of_file) return;
  }
}

// A log of plain values made from the input: each value takes its digit
// count (1 to 19), the place of its point (or none), its sign and its
// digits from the bytes, so that every count and split comes up.
std::string plain_values(std::string_view in) {
  std::string out;
  std::size_t at = 0;
  auto next = [&] { return at < in.size() ? static_cast<unsigned char>(in[at++]) : 0u; };
  for (int values = 0; at < in.size(); ++values) {
    if (values > 0) out += values % 7 == 0 ? "\r\n" : " ";
    const unsigned count = next() % 19 + 1;
    const unsigned shape = next();
    if (shape & 1) out += '-';
    const unsigned point = (shape >> 1) % (count + 2);  // count + 1: no point
    for (unsigned k = 0; k < count; ++k) {
      if (k == point) out += '.';
      out += static_cast<char>('0' + next() % 10);
    }
    if (point == count) out += '.';
  }
  return out + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned char flags = data[0];
  const bool console = flags & 1;
  constexpr std::size_t first_blocks[] = {1, 2, 3, 5, 8, 16, 64, 4096};
  const std::size_t first_block = first_blocks[(flags >> 1) & 7];
  const std::size_t chunk = data[1] == 0 ? SIZE_MAX : data[1];
  const std::string_view src(reinterpret_cast<const char*>(data) + 2, size - 2);

  const std::vector<std::string_view> want = plain_cut(src, console);
  nb::read_state s;
  nb::memory_bytes bytes{src, chunk};
  std::vector<std::string> got;
  while (auto rec = nb::cut_record(s, console, &nb::pull_memory, &bytes, first_block))
    got.emplace_back(*rec);
  check(got.size() == want.size());
  for (std::size_t i = 0; i < got.size(); ++i) check(got[i] == want[i]);

  for (std::string_view rec : want) {
    std::size_t pos = 0;
    while (pos < rec.size()) {
      const std::size_t end = std::min(rec.find_first_of(" \t,/", pos), rec.size());
      const std::string_view token = rec.substr(pos, end - pos);
      check_real(token);
      std::int32_t n = 0;
      nb::convert_logical(token, n);
      nb::convert_count(token, n);
      pos = end + 1;
    }
  }
  free_reads(want, static_cast<unsigned char>(data[1] ^ flags));
  if (console) return 0;
  for (const bool portable : {false, true}) plain_reads(src, want, chunk, first_block, portable);
  // The same bytes as a log of plain values of every digit count and split.
  const std::string made = plain_values(src);
  const std::vector<std::string_view> made_records = plain_cut(made, false);
  for (const bool portable : {false, true})
    plain_reads(made, made_records, chunk, first_block, portable);
  return 0;
}
