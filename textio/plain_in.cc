// textio/plain_in.cc: a log record of plain values read in one pass over the
// unit's buffer.
#include "textio/plain_in.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "textio/decimal.h"
#include "textio/number_in.h"
#include "textio/platform.h"

namespace nb {

namespace {

// At most this many digits in a plain value: their integer fits 64 bits.
constexpr int max_plain_digits = 19;

constexpr std::uint64_t zero_bytes = 0x3030303030303030ULL;  // "00000000"
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

/// The number of eight digit bytes (values 0 to 9, the first digit in the
/// lowest byte) by multiplies on the whole word.
std::uint32_t eight_digit_value(std::uint64_t v) {
  v = v * 10 + (v >> 8);  // even bytes: pairs of digits
  v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

/// The digit value of byte c, or 10 and more for a byte that is no digit.
inline std::uint64_t digit_of(char c) { return static_cast<unsigned char>(c) - std::uint64_t{'0'}; }

/// A plain value at p (after its blanks): stores it in v and returns where
/// it ends, or nullptr when the token is not plain. The decimals are read
/// eight at a time and scaled up to eight: m holds the digits as one
/// integer and e the power of ten it is over.
[[gnu::always_inline]] inline const char* scan_plain(const char* p, double& v) {
  const char lead = *p;
  const bool negative = lead == '-';
  p += negative | (lead == '+');
  const char* const int_start = p;
  std::uint64_t m = 0;
  for (std::uint64_t c; (c = digit_of(*p)) < 10; ++p) m = m * 10 + c;
  const auto int_digits = static_cast<std::size_t>(p - int_start);
  std::size_t e = 0;
  if (*p == '.') {
    ++p;
    // Up to eight decimals in one word: the first byte that is not a digit
    // ends them (bytes past it may hold anything, the end mark included).
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t values = w - zero_bytes;
    const std::uint64_t not_digit = ((w + 0x4646464646464646ULL) | values) & high_bits;
    const std::uint64_t first = not_digit & (0 - not_digit);
    // Scaled to eight decimals: the bytes past the last digit count as zeros.
    m = m * 100000000 + eight_digit_value(values & ((first >> 7) - 1));
    e = 8;
    if (not_digit != 0) {
      p += std::countr_zero(not_digit) >> 3;
    } else {
      // More than eight decimals: the rest one at a time.
      p += 8;
      for (std::uint64_t c; (c = digit_of(*p)) < 10; ++p, ++e) m = m * 10 + c;
    }
    // The scaled integer must not have wrapped: at most 19 digits in all.
    // A point without a digit on either side is no plain value.
    if (int_digits + e > max_plain_digits || p == int_start + 1) return nullptr;
  } else if (int_digits - 1 >= max_plain_digits) {  // none, or too many
    return nullptr;
  }
  // Both operands exact: the one rounding of the quotient gives the nearest
  // double, as the general conversion does. No nonzero digit is +0.0,
  // whatever the sign.
  if (m > (std::uint64_t{1} << 53)) return nullptr;
  const double magnitude = static_cast<double>(static_cast<std::int64_t>(m)) / exact_pow10[e];
  v = negative && m != 0 ? -magnitude : magnitude;
  return p;
}

// Where a plain record taken at p ends: its values' end, the next record's
// start and whether that start still waits for an LF.
struct plain_end {
  const char* values_end;
  const char* next;
  bool skip_to_lf;
};

// The record that begins at p (after an LF when skip_to_lf) with n plain
// values, each handed to store(k, value) as it is read: false when it is no
// such record whole before data_end.
template <class Store>
[[gnu::always_inline]] inline bool scan_record(const char* p, const char* data_end, bool skip_to_lf,
                                               std::size_t n, Store store, plain_end& out) {
  // After a record that ended at a CR the next begins after the LF; any
  // other byte there is left to the general reader.
  if (skip_to_lf) {
    if (*p != '\n') return false;
    ++p;
  }
  const char* const record_start = p;
  for (std::size_t k = 0;; ++k) {
    // Values stand one blank apart in a logger's records: that blank is
    // passed with the value before; any more are skipped here.
    if (static_cast<unsigned char>(*p) <= ' ')
      while (*p == ' ' || *p == '\t') ++p;
    double v;
    p = scan_plain(p, v);
    if (p == nullptr) return false;
    // A blank or a tab ends the value; so does the record's end, but only
    // after the last item.
    const char c = *p;
    const bool blank = c == ' ' || c == '\t';
    if (k + 1 == n) {
      if (!blank && c != '\r' && c != '\n') return false;
      store(k, v);
      break;
    }
    if (!blank) return false;
    store(k, v);
    ++p;
  }
  // The rest of the record is skipped: find its end, as cut_record does.
  out.values_end = p;
  while (p < data_end && *p != '\r' && *p != '\n') ++p;
  // A record past the longest one is the general reader's to refuse.
  if (p == data_end || static_cast<std::size_t>(p - record_start) > longest_record) return false;
  if (*p == '\r' && p + 1 < data_end && p[1] == '\n') ++p;  // CR LF: past both
  out.skip_to_lf = *p == '\r';
  out.next = p + 1;
  return true;
}

bool all_real(std::span<const in_item> items) {
  for (const in_item& it : items)
    if (it.kind != in_item::type::real) return false;
  return true;
}

// A record the second thread took: where it began (past any LF it waited
// for), and where it ends as plain_end says, as offsets in the buffer.
struct ahead_record {
  std::size_t start;
  std::size_t values_end;
  std::size_t next;
  bool skip_to_lf;
};

// Records of one batch at most: about twice what half an input block holds.
constexpr std::size_t batch_records = 16384;
// Values of one record at most.
constexpr std::size_t batch_items = 8;
// Fewer unread bytes than this are not worth a thread.
constexpr std::size_t min_ahead_bytes = std::size_t{64} << 10;

}  // namespace

// The second thread's records: written by it alone until it is joined, read
// by the reader alone afterwards.
struct ahead_batch {
  const char* buf;       // the unit's buffer
  const char* data_end;  // its end mark
  std::size_t first;     // where the first record begins
  std::size_t items;     // values a record
  std::size_t count;     // records taken
  std::size_t used;      // records handed to reads
  bool joined;
  double values[batch_records * batch_items];
  ahead_record records[batch_records];
};

namespace {

// The second thread: plain records from b.first on, until the first that is
// not one, or the batch is full.
void convert_ahead(void* ctx) {
  auto& b = *static_cast<ahead_batch*>(ctx);
  std::size_t k = 0;
  // Conversions round as the reader's own: the same environment.
  if (platform::set_float_environment()) {
    const char* p = b.buf + b.first;
    bool skip = false;
    for (; k < batch_records; ++k) {
      double* const out = b.values + k * b.items;
      plain_end e;
      if (!scan_record(
              p, b.data_end, skip, b.items, [out](std::size_t i, double v) { out[i] = v; }, e))
        break;
      b.records[k] = {static_cast<std::size_t>(p - b.buf) + (skip ? 1 : 0),
                      static_cast<std::size_t>(e.values_end - b.buf),
                      static_cast<std::size_t>(e.next - b.buf), e.skip_to_lf};
      p = e.next;
      skip = e.skip_to_lf;
    }
  }
  b.count = k;
}

// The record of the batch that the next read of s takes, or null: the read
// must begin exactly where the record does and want as many values.
const ahead_record* next_ahead(read_state& s, std::size_t items) {
  ahead_batch& b = *s.ahead.batch;
  std::size_t at = s.begin;
  if (s.skip_to_lf) {
    if (s.buf[at] != '\n') return nullptr;
    ++at;
  }
  if (!b.joined) {
    if (at != b.first) return nullptr;
    s.ahead.worker.join();
    b.joined = true;
  }
  if (b.used == b.count || b.records[b.used].start != at || b.items != items) return nullptr;
  return &b.records[b.used++];
}

// Takes the batch's next record into items, as scanning it would.
bool take_ahead(read_state& s, std::span<const in_item> items, std::size_t* values_end) {
  const ahead_record* r = next_ahead(s, items.size());
  if (r == nullptr) return false;
  const double* v = s.ahead.batch->values + (r - s.ahead.batch->records) * items.size();
  for (const in_item& it : items) *static_cast<double*>(it.p) = *v++;
  if (values_end != nullptr) *values_end = r->values_end;
  s.scanned = 0;
  s.skip_to_lf = r->skip_to_lf;
  s.begin = r->next;
  ++s.records;
  return true;
}

}  // namespace

read_ahead::read_ahead() = default;

read_ahead::read_ahead(read_ahead&& o) noexcept
    : batch(std::move(o.batch)), worker(std::move(o.worker)), live(o.live) {
  o.live = false;
}

read_ahead& read_ahead::operator=(read_ahead&& o) noexcept {
  if (this != &o) {
    drop();
    batch = std::move(o.batch);
    worker = std::move(o.worker);
    live = o.live;
    o.live = false;
  }
  return *this;
}

read_ahead::~read_ahead() { drop(); }

void read_ahead::drop() {
  if (worker.joinable()) worker.join();
  live = false;
}

bool start_read_ahead(read_state& s, std::size_t items, std::size_t from) {
  if (reference_io || s.ahead.live || !s.buf || items == 0 || items > batch_items || from >= s.end)
    return false;
  // A record begins just past an LF (cut_record never starts one elsewhere
  // but at the source's start).
  const char* const buf = s.buf.get();
  const auto* lf = static_cast<const char*>(std::memchr(buf + from, '\n', s.end - from));
  if (lf == nullptr || lf + 1 >= buf + s.end) return false;
  if (!s.ahead.batch) s.ahead.batch.reset(new (std::nothrow) ahead_batch);
  if (!s.ahead.batch) return false;
  ahead_batch& b = *s.ahead.batch;
  b.buf = buf;
  b.data_end = buf + s.end;
  b.first = static_cast<std::size_t>(lf + 1 - buf);
  b.items = items;
  b.count = b.used = 0;
  b.joined = false;
  if (!platform::start_thread(s.ahead.worker, &convert_ahead, &b)) return false;
  s.ahead.live = true;
  return true;
}

void offer_read_ahead(read_state& s, std::span<const in_item> items) {
  // One batch for the bytes at a time: the next comes after a refill, or
  // once the reads have passed this one.
  if (s.ahead.live && !(s.ahead.batch->joined && s.ahead.batch->used == s.ahead.batch->count))
    return;
  if (s.ahead.live) s.ahead.drop();
  if (s.end - s.begin < min_ahead_bytes || !all_real(items)) return;
  // The reader takes the first half itself while the thread converts the
  // second.
  start_read_ahead(s, items.size(), s.begin + (s.end - s.begin) / 2);
}

bool take_plain_record(read_state& s, std::span<const in_item> items, std::size_t* values_end) {
  if (reference_io || !s.buf || s.begin >= s.end || items.empty()) return false;
  if (s.ahead.live && take_ahead(s, items, values_end)) return true;
  if (!all_real(items)) return false;
  const char* const buf = s.buf.get();
  plain_end e;
  if (!scan_record(
          buf + s.begin, buf + s.end, s.skip_to_lf, items.size(),
          [items](std::size_t k, double v) { *static_cast<double*>(items[k].p) = v; }, e))
    return false;
  if (values_end != nullptr) *values_end = static_cast<std::size_t>(e.values_end - buf);
  s.scanned = 0;
  s.skip_to_lf = e.skip_to_lf;
  s.begin = static_cast<std::size_t>(e.next - buf);
  ++s.records;
  return true;
}

}  // namespace nb
