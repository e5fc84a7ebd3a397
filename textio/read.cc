// textio/read.cc: input records: cutting records, name lines and free-format
// values.
#include "textio/read.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "textio/decimal.h"

namespace nb {

namespace {

constexpr char ctrl_z = 26;  // ends the console input, with all that follows
// Follows the unread bytes in a unit's buffer, so that a scan stops there
// without counting: it ends no number and is no blank.
constexpr char end_mark = '\0';
// Bytes allocated past a buffer's capacity: a word load at the end mark
// stays inside the allocation.
constexpr std::size_t read_slack = 8;

// Where [from, to) holds the end of a log record: its first CR or LF.
const char* find_log_end(const char* from, const char* to) {
  const auto n = static_cast<std::size_t>(to - from);
  const void* lf = std::memchr(from, '\n', n);
  const std::size_t before_lf =
      lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) : n;
  const void* cr = std::memchr(from, '\r', before_lf);
  return static_cast<const char*>(cr ? cr : lf);
}

// A buffer of n bytes, or none when the memory cannot be had: a line longer
// than the memory (a log naming an endless device, say) is reported, not a
// crash.
// The bytes come zeroed: the plain-record scan reads whole words past the
// end mark, and although no result depends on those bytes, they are then
// never undefined (valgrind's memcheck checks the example run).
std::unique_ptr<char[]> new_buffer(std::size_t n) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[n]());
}

// Makes room after the unread bytes: the partial record moves to the front,
// and the buffer doubles only when that record fills it already. The last
// byte of the buffer is kept for the end mark. False when it cannot grow.
bool make_room(read_state& s) {
  if (s.begin > 0) {
    std::memmove(s.buf.get(), s.buf.get() + s.begin, s.end - s.begin);
    s.end -= s.begin;
    s.begin = 0;
  }
  if (s.end + 1 < s.cap) return true;
  auto bigger = new_buffer(s.cap * 2 + read_slack);
  if (!bigger) return false;
  std::memcpy(bigger.get(), s.buf.get(), s.end);
  s.buf = std::move(bigger);
  s.cap *= 2;
  return true;
}

// One pull from the source into the free space; a console stops at Ctrl-Z.
// The byte after the data is the end mark (see read_state).
void pull_more(read_state& s, bool console, byte_source pull, void* ctx) {
  if (!make_room(s)) {
    s.out_of_memory = true;
    return;
  }
  const std::size_t got = pull(ctx, s.buf.get() + s.end, s.cap - s.end - 1);
  if (got == 0) {
    s.source_done = true;
    s.buf[s.end] = end_mark;  // the unread bytes may have moved
    return;
  }
  const void* z = console ? std::memchr(s.buf.get() + s.end, ctrl_z, got) : nullptr;
  if (z != nullptr) {
    s.end = static_cast<std::size_t>(static_cast<const char*>(z) - s.buf.get());
    s.source_done = true;
  } else {
    s.end += got;
  }
  s.buf[s.end] = end_mark;
}

// After a log record ended at a CR: drops the bytes up to and with the next
// LF. False when the source ends first.
bool skip_past_lf(read_state& s, byte_source pull, void* ctx) {
  for (;;) {
    const char* from = s.buf.get() + s.begin;
    const void* lf = std::memchr(from, '\n', s.end - s.begin);
    if (lf != nullptr) {
      s.begin += static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
      s.skip_to_lf = false;
      return true;
    }
    s.begin = s.end = 0;  // skipped bytes need no room
    s.buf[0] = end_mark;
    if (s.source_done) return false;
    pull_more(s, false, pull, ctx);
  }
}

// Hands out [begin, begin + len) and moves begin past its terminator.
std::string_view take(read_state& s, std::size_t len, std::size_t terminator) {
  std::string_view rec(s.buf.get() + s.begin, len);
  s.begin += len + terminator;
  s.scanned = 0;
  return rec;
}

}  // namespace

void reserve_input(read_state& s, std::size_t bytes) {
  // Room for at least one byte and the end mark, and the slack the
  // plain-record scan reads into.
  s.cap = std::max<std::size_t>(bytes, 2);
  s.buf = new_buffer(s.cap + read_slack);
  if (!s.buf) {
    s.out_of_memory = true;
    return;
  }
  s.buf[0] = end_mark;
}

std::optional<std::string_view> cut_record(read_state& s, bool console, byte_source pull, void* ctx,
                                           std::size_t first_block) {
  if (!s.buf) reserve_input(s, first_block);
  if (s.out_of_memory) return std::nullopt;
  if (s.skip_to_lf && !skip_past_lf(s, pull, ctx)) return std::nullopt;
  for (;;) {
    const char* const base = s.buf.get() + s.begin;
    const char* const from = base + s.scanned;
    const char* const to = s.buf.get() + s.end;
    const auto n = static_cast<std::size_t>(to - from);
    const char* t =
        console ? static_cast<const char*>(std::memchr(from, '\n', n)) : find_log_end(from, to);
    if (t != nullptr) {
      const auto len = static_cast<std::size_t>(t - base);
      if (console) {
        // A CR directly before the LF belongs to the line end, not the record.
        const bool cr = len > 0 && base[len - 1] == '\r';
        std::string_view rec = take(s, len, 1);
        return cr ? rec.substr(0, len - 1) : rec;
      }
      s.skip_to_lf = *t == '\r';
      return take(s, len, 1);
    }
    s.scanned = s.end - s.begin;
    if (s.source_done) {
      // A last line without terminator is a record; no byte left is none.
      if (s.begin == s.end) return std::nullopt;
      return take(s, s.end - s.begin, 0);
    }
    pull_more(s, console, pull, ctx);
    if (s.out_of_memory) return std::nullopt;
  }
}

std::size_t pull_memory(void* ctx, char* dst, std::size_t n) {
  auto& m = *static_cast<memory_bytes*>(ctx);
  const std::size_t k = std::min({n, m.chunk, m.rest.size()});
  if (k == 0) return 0;  // an empty view may hold no pointer to copy from
  std::memcpy(dst, m.rest.data(), k);
  m.rest.remove_prefix(k);
  return k;
}

namespace {

struct unit_reader {
  unit* u;
  std::source_location where;
};

std::size_t pull_unit(void* ctx, char* dst, std::size_t n) {
  auto& r = *static_cast<unit_reader*>(ctx);
  return read_bytes(*r.u, dst, n, r.where);
}

std::optional<std::string_view> next_unit_record(void* ctx) {
  auto& r = *static_cast<unit_reader*>(ctx);
  return read_record(*r.u, r.where);
}

}  // namespace

std::optional<std::string_view> read_record(unit& u, std::source_location where) {
  unit_reader r{&u, where};
  auto rec = cut_record(u.in, u.kind == unit_kind::std_input, &pull_unit, &r);
  if (u.in.out_of_memory) {
    error_detail d;
    d.os_errno = ENOMEM;
    d.operation = "read";
    report_error(22, d, u, where);
  }
  u.in.record = rec.value_or(std::string_view());
  u.in.have_record = rec.has_value();
  return rec;
}

void read_text(unit& u, char* out, std::size_t n, std::source_location where) {
  const auto rec = read_record(u, where);
  if (!rec) report_error(21, {}, u, where);
  // Every character is kept as it is; the rest of the record is skipped.
  const std::size_t k = std::min(n, rec->size());
  std::memcpy(out, rec->data(), k);
  std::memset(out + k, ' ', n - k);
  u.in.have_record = false;
}

convert_result convert_logical(std::string_view token, std::int32_t& out) {
  std::size_t i = 0;
  while (i < token.size() && (token[i] == '.' || token[i] == ' ')) ++i;
  if (i == token.size()) return {1202, 0};
  const char c = token[i];
  if (c == 'T' || c == 't') {
    out = 1;
    return {};
  }
  if (c == 'F' || c == 'f') {
    out = 0;
    return {};
  }
  return {1202, 0};
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Bytes that end a value token (1) and the repeat mark (2); 0 for the rest.
constexpr std::array<unsigned char, 256> token_class = [] {
  std::array<unsigned char, 256> t{};
  t[' '] = t['\t'] = t[','] = t['/'] = 1;
  t['*'] = 2;
  return t;
}();

// One free-format read: its records, the place in the current one, the
// pending repeat and the separator flag.
class free_reader {
 public:
  free_reader(record_source src, std::string_view first) : src_(src), rec_(first) {}
  free_outcome run(std::span<const in_item> items);

 private:
  enum class found { filled, null, slash, end_of_source, error };
  found look(const in_item& it);
  found value_at(std::size_t at, const in_item& it, bool repeat_allowed);
  found repeat(std::size_t at, std::size_t star, const in_item& it);
  bool store(std::string_view token, std::size_t at, const in_item& it);
  found fail(int err, std::string_view text = {}, std::size_t at = 0);

  record_source src_;
  std::string_view rec_;
  std::size_t pos_ = 0;
  bool separator_ = true;      // a comma has been passed since the last value
  std::int64_t pending_ = 0;   // items that still take the repeated value
  std::string_view repeated_;  // its text; null repeats have none
  std::size_t repeated_at_ = 0;
  bool repeated_null_ = false;
  free_outcome out_;
};

free_outcome free_reader::run(std::span<const in_item> items) {
  for (const in_item& it : items) {
    if (pending_ > 0) {
      --pending_;
      // A repeated value is converted again for each item it fills.
      if (!repeated_null_ && !store(repeated_, repeated_at_, it)) return out_;
      continue;
    }
    switch (look(it)) {
      case found::filled:
      case found::null:
        continue;
      case found::end_of_source:
        out_.end_of_file = true;
        return out_;
      case found::slash:
      case found::error:
        return out_;
    }
  }
  return out_;
}

// Looks for the next value across records, taking commas as separators or
// null values, and reads it into it.
free_reader::found free_reader::look(const in_item& it) {
  for (;;) {
    while (pos_ < rec_.size() && is_blank(rec_[pos_])) ++pos_;
    if (pos_ == rec_.size()) {
      const auto next = src_.next(src_.ctx);
      if (!next) return found::end_of_source;
      rec_ = *next;
      pos_ = 0;
      continue;
    }
    if (rec_[pos_] != ',') break;
    ++pos_;
    if (separator_) return found::null;
    separator_ = true;
  }
  return value_at(pos_, it, true);
}

// A value that starts at rec_[at]: a slash, a character that cannot start
// one, or a token (with a repeat count when repeat_allowed).
free_reader::found free_reader::value_at(std::size_t at, const in_item& it, bool repeat_allowed) {
  const char c = rec_[at];
  if (c == '/') {
    pos_ = at + 1;
    return found::slash;
  }
  if (c == '"' || c == '\'') return fail(182);
  if (c == '(') return fail(184);
  if (c == '*') return fail(185);
  std::size_t end = at;
  std::size_t star = std::string_view::npos;
  while (end < rec_.size()) {
    const unsigned char cls = token_class[static_cast<unsigned char>(rec_[end])];
    if (cls == 1) break;
    if (cls == 2 && star == std::string_view::npos) star = end;
    ++end;
  }
  // A token never continues on the next line; its delimiter stays unread.
  pos_ = end;
  if (repeat_allowed && star != std::string_view::npos) return repeat(at, star, it);
  if (!store(rec_.substr(at, end - at), at, it)) return found::error;
  repeated_ = rec_.substr(at, end - at);
  repeated_at_ = at;
  return found::filled;
}

// A token r*... at rec_[at] with its "*" at rec_[star].
free_reader::found free_reader::repeat(std::size_t at, std::size_t star, const in_item& it) {
  const std::string_view count_text = rec_.substr(at, star - at);
  std::int32_t r = 0;
  const convert_result c = convert_count(count_text, r);
  if (c.err == 173) return fail(173, rec_.substr(at + c.pos, 1), at + c.pos);
  if (c.err != 0) return fail(c.err, c.err == 171 ? count_text : std::string_view());
  const std::size_t after = star + 1;
  pending_ = r - 1;
  if (after == rec_.size() || is_blank(rec_[after]) || rec_[after] == ',') {
    // r null values; a comma after them is still to be read as a separator.
    repeated_null_ = true;
    separator_ = false;
    pos_ = after < rec_.size() && is_blank(rec_[after]) ? after + 1 : after;
    return found::null;
  }
  repeated_null_ = false;
  const found f = value_at(after, it, false);
  if (f != found::filled) pending_ = 0;
  return f;
}

bool free_reader::store(std::string_view token, std::size_t at, const in_item& it) {
  convert_result c;
  if (it.kind == in_item::type::real) {
    double v = 0;
    c = convert_real(token, v);
    if (c.err == 0) *static_cast<double*>(it.p) = v;
  } else {
    std::int32_t v = 0;
    c = convert_logical(token, v);
    if (c.err == 0) *static_cast<std::int32_t*>(it.p) = v;
  }
  if (c.err == 0) {
    separator_ = false;
    return true;
  }
  if (c.err == 173)
    fail(173, rec_.substr(at + c.pos, 1), at + c.pos);
  else
    fail(c.err, c.err == 176 ? token : std::string_view());
  return false;
}

free_reader::found free_reader::fail(int err, std::string_view text, std::size_t at) {
  out_.err = err;
  out_.text = text;
  if (err == 173) {
    out_.record = rec_;
    out_.column = at + 1;
  }
  return found::error;
}

}  // namespace

free_outcome parse_free(record_source src, std::span<const in_item> items) {
  const auto first = src.next(src.ctx);
  if (!first) {
    free_outcome o;
    o.end_of_file = true;
    return o;
  }
  free_reader r(src, *first);
  return r.run(items);
}

namespace {

// Powers of ten that a double holds exactly, as far as a plain value needs.
constexpr double plain_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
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
  const double magnitude = static_cast<double>(static_cast<std::int64_t>(m)) / plain_pow10[e];
  v = negative && m != 0 ? -magnitude : magnitude;
  return p;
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
  const char* const start = p;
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
  while (p < data_end && *p != '\r' && *p != '\n') ++p;
  if (p == data_end) return false;
  s.record = std::string_view(start, static_cast<std::size_t>(p - start));
  s.have_record = false;
  s.scanned = 0;
  if (*p == '\r' && p + 1 < data_end && p[1] == '\n') ++p;  // CR LF: past both
  s.skip_to_lf = *p == '\r';
  s.begin = static_cast<std::size_t>(p + 1 - buf);
  return true;
}

read_result read_free(unit& u, std::span<const in_item> items, bool eof_wanted,
                      std::source_location where) {
  // A log's plain records take the fast path; anything else, and a record
  // not yet whole in the buffer, the general reader.
  if (u.kind == unit_kind::named_file && take_plain_record(u.in, items)) return read_result::ok;
  unit_reader r{&u, where};
  const free_outcome o = parse_free({&next_unit_record, &r}, items);
  u.in.have_record = false;  // the rest of the last record is skipped
  if (o.err != 0) {
    error_detail d;
    d.text = o.text;
    d.record = o.record;
    d.column = o.column;
    report_error(o.err, d, u, where);
  }
  if (!o.end_of_file) return read_result::ok;
  if (eof_wanted) return read_result::end_of_file;
  report_error(21, {}, u, where);
}

}  // namespace nb
