// textio/plain_in.cc: a log record of plain values read in one pass over the
// unit's buffer.
#include "textio/plain_in.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "textio/decimal.h"
#include "textio/number_in.h"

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

// A record taken with values left after the last item read.
[[gnu::noinline]] void note_extra(read_state& s, std::string_view record) {
  read_shape& shape = s.shape;
  if (shape.extra++ == 0) shape.extra_line = s.records;
  if (!shape.odd_kept) {
    keep_odd_record(shape, record);
    shape.odd_kept = true;
  }
}

}  // namespace

bool take_plain_record(read_state& s, std::span<const in_item> items) {
  if (reference_io || !s.buf || s.begin >= s.end || items.empty()) return false;
  const char* const buf = s.buf.get();
  const char* const data_end = buf + s.end;
  const char* p = buf + s.begin;
  // After a record that ended at a CR the next begins after the LF; any
  // other byte there is left to the general reader.
  if (s.skip_to_lf) {
    if (*p != '\n') return false;
    ++p;
  }
  const char* const record_start = p;
  const in_item* const last = items.data() + items.size() - 1;
  for (const in_item* it = items.data();; ++it) {
    if (it->kind != in_item::type::real) return false;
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
    if (it == last) {
      if (!blank && c != '\r' && c != '\n') return false;
      *static_cast<double*>(it->p) = v;
      break;
    }
    if (!blank) return false;
    *static_cast<double*>(it->p) = v;
    ++p;
  }
  // The rest of the record is skipped: find its end, as cut_record does.
  // Blanks may pad it; anything else is a value the read leaves unread.
  while (*p == ' ' || *p == '\t') ++p;
  const char* const rest = p;
  while (p < data_end && *p != '\r' && *p != '\n') ++p;
  // A record past the longest one is the general reader's to refuse.
  if (p == data_end || static_cast<std::size_t>(p - record_start) > longest_record) return false;
  s.scanned = 0;
  const char* const record_end = p;
  if (*p == '\r' && p + 1 < data_end && p[1] == '\n') ++p;  // CR LF: past both
  s.skip_to_lf = *p == '\r';
  s.begin = static_cast<std::size_t>(p + 1 - buf);
  ++s.records;
  if (rest != record_end) [[unlikely]]
    note_extra(s, {record_start, static_cast<std::size_t>(record_end - record_start)});
  return true;
}

}  // namespace nb
