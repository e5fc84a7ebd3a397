// fuzz/plain_fuzz.cc: the log reader's fast path for plain records against
// the general free-format reader, read after read over the same log.
//
// Input: byte 0 picks 7 or 8 items (bit 0), the first buffer size (bits 1
// to 3) and the fast path or its portable step alone (bit 4); byte 1 how
// many bytes the source hands out a call; the rest is the log. One reader
// tries the fast path before each read and falls back to the general
// reader, as a log read does; the other always reads the general way. After every read both must
// hold the same values, bit for bit, and have ended the same way; a fast read counts a record with
// values left after its last item exactly when the general read leaves some. The check's byte watch
// also passes the log in the same chunks, its fast pass against its general one.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "merge/log_reader.h"
#include "textio/free_in.h"
#include "textio/number_in.h"
#include "textio/plain_in.h"
#include "textio/records.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct log_reader {
  nb::read_state s;
  nb::memory_bytes bytes;
  double v[8];
  std::string_view last;  // the record cut last
  int value_records = 0;  // records of the read under way that hold more than blanks
};

bool holds_values(std::string_view record) {
  return std::any_of(record.begin(), record.end(), [](char c) { return !nb::is_value_blank(c); });
}

std::optional<std::string_view> next_record(void* ctx) {
  auto& r = *static_cast<log_reader*>(ctx);
  const auto rec = nb::cut_record(r.s, false, &nb::pull_memory, &r.bytes);
  if (rec) {
    r.last = *rec;
    if (holds_values(*rec)) ++r.value_records;
  }
  return rec;
}

bool same_values(const log_reader& a, const log_reader& b) {
  for (int k = 0; k < 8; ++k)
    if (std::bit_cast<std::uint64_t>(a.v[k]) != std::bit_cast<std::uint64_t>(b.v[k])) return false;
  return true;
}

bool same_facts(const nb::byte_facts& a, const nb::byte_facts& b) {
  return a.byte_order_mark == b.byte_order_mark && a.cr_alone == b.cr_alone &&
         a.cr_alone_line == b.cr_alone_line && a.unended_last_line == b.unended_last_line &&
         a.last_line == b.last_line;
}

void watch_both(std::string_view log, std::size_t chunk) {
  nb::byte_watch fast, general;
  for (std::size_t at = 0; at < log.size(); at += chunk) {
    const std::size_t n = std::min(chunk, log.size() - at);
    fast.pass(log.data() + at, n);
    general.pass_general(log.data() + at, n);
    check(same_facts(fast.facts(), general.facts()));
  }
  fast.finish();
  general.finish();
  check(same_facts(fast.facts(), general.facts()));
}

bool same_end(const nb::free_outcome& a, const nb::free_outcome& b) {
  return a.err == b.err && a.end_of_file == b.end_of_file && a.column == b.column &&
         a.text == b.text && a.record == b.record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned flags = data[0];
  const std::size_t count = (flags & 1) ? 8 : 7;
  constexpr std::size_t first_blocks[] = {2, 3, 5, 9, 17, 64, 100, 4096};
  const std::size_t first_block = first_blocks[(flags >> 1) & 7];
  const bool portable = (flags & 16) != 0;
  const std::size_t chunk = data[1] == 0 ? SIZE_MAX : data[1];
  const std::string_view log(reinterpret_cast<const char*>(data) + 2, size - 2);
  watch_both(log, chunk);

  log_reader fast, general;
  for (log_reader* r : {&fast, &general}) {
    nb::reserve_input(r->s, first_block);
    r->bytes = {log, chunk};
    // Values a read leaves unfilled keep these, in both readers alike.
    for (int k = 0; k < 8; ++k) r->v[k] = -1.0 - k;
  }
  nb::in_item fast_items[] = {&fast.v[0], &fast.v[1], &fast.v[2], &fast.v[3],
                              &fast.v[4], &fast.v[5], &fast.v[6], &fast.v[7]};
  nb::in_item general_items[] = {&general.v[0], &general.v[1], &general.v[2], &general.v[3],
                                 &general.v[4], &general.v[5], &general.v[6], &general.v[7]};
  const std::span<const nb::in_item> fi(fast_items, count), gi(general_items, count);

  for (int reads = 0; reads < 256; ++reads) {
    general.value_records = 0;
    const nb::free_outcome g = nb::parse_free({&next_record, &general}, gi);
    const long extra_before = tally(fast.s.account, nb::mend::skipped).count;
    const bool taken =
        portable ? nb::take_plain_record_portable(fast.s, fi) : nb::take_plain_record(fast.s, fi);
    if (taken) {
      // Taken only for a record the general reader reads without a fault,
      // from that one record, leaving values on it exactly when the fast
      // path counts it.
      check(g.err == nb::error::none && !g.end_of_file);
      check(same_values(fast, general));
      check(fast.s.records == general.s.records && general.value_records == 1);
      check(g.items == count && g.rest <= general.last.size());
      check((tally(fast.s.account, nb::mend::skipped).count != extra_before) ==
            holds_values(general.last.substr(g.rest)));
      continue;
    }
    const nb::free_outcome f = nb::parse_free({&next_record, &fast}, fi);
    check(same_end(f, g));
    check(same_values(fast, general));
    if (g.err != nb::error::none || g.end_of_file) return 0;
  }
  return 0;
}
