// textio/records.cc: cutting a unit's bytes into records.
#include "textio/records.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "textio/platform.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {

namespace {

constexpr char ctrl_z = 26;  // ends the console input, with all that follows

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
// crash. Left as it comes: zeroing a megabyte the console reads a few bytes
// of costs its pages, and mark_end defines the only bytes past the data a
// scan reads.
std::unique_ptr<char[]> new_buffer(std::size_t n) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[n]);
}

// Makes room after the unread bytes: the partial record moves to the front,
// and the buffer doubles only when that record fills it already. The last
// byte of the buffer is kept for the end mark. False when it cannot grow, or
// when the partial record is past longest_record already (one byte more
// than that may be the CR of a console line end).
bool make_room(read_state& s) {
  if (s.begin > 0) {
    std::memmove(s.buf.get(), s.buf.get() + s.begin, s.end - s.begin);
    s.end -= s.begin;
    s.begin = 0;
  }
  if (s.end + 1 < s.cap) return true;
  if (s.end > longest_record + 1) return false;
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
    mark_end(s);  // the unread bytes may have moved
    return;
  }
  const void* z = console ? std::memchr(s.buf.get() + s.end, ctrl_z, got) : nullptr;
  if (z != nullptr) {
    s.end = static_cast<std::size_t>(static_cast<const char*>(z) - s.buf.get());
    s.source_done = true;
  } else {
    s.end += got;
  }
  mark_end(s);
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
    mark_end(s);
    if (s.source_done) return false;
    pull_more(s, false, pull, ctx);
  }
}

// A record past longest_record is refused as one longer than the memory.
bool too_long(read_state& s, std::size_t len) {
  if (len <= longest_record) return false;
  s.out_of_memory = true;
  return true;
}

// Hands out [begin, begin + len) and moves begin past its terminator.
std::string_view take(read_state& s, std::size_t len, std::size_t terminator) {
  std::string_view rec(s.buf.get() + s.begin, len);
  s.begin += len + terminator;
  s.scanned = 0;
  ++s.records;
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
  mark_end(s);
}

void mark_end(read_state& s) {
  // end is at most cap - 1, so the slack holds the last of these bytes.
  std::memset(s.buf.get() + s.end, end_mark, read_slack);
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
        if (too_long(s, cr ? len - 1 : len)) return std::nullopt;
        std::string_view rec = take(s, len, 1);
        return cr ? rec.substr(0, len - 1) : rec;
      }
      if (too_long(s, len)) return std::nullopt;
      s.skip_to_lf = *t == '\r';
      return take(s, len, 1);
    }
    s.scanned = s.end - s.begin;
    if (s.source_done) {
      // A last line without terminator is a record; no byte left is none.
      if (s.begin == s.end || too_long(s, s.end - s.begin)) return std::nullopt;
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

// A source that never pauses (a device, a pipe fed faster than it is read)
// gives no read an interrupt could cut short: each pull looks for one.
std::size_t pull_unit(void* ctx, char* dst, std::size_t n) {
  auto& r = *static_cast<unit_reader*>(ctx);
  check_interrupt();
  return read_bytes(*r.u, dst, n, r.where);
}

}  // namespace

std::optional<std::string_view> read_record(unit& u, std::source_location where) {
  check_interrupt();
  unit_reader r{&u, where};
  auto rec = cut_record(u.in, u.kind == unit_kind::std_input, &pull_unit, &r);
  if (u.in.out_of_memory) report_system(platform::no_memory_error, platform::op.read, u, where);
  return rec;
}

void read_text(unit& u, char* out, std::size_t n, std::source_location where) {
  const auto rec = read_record(u, where);
  if (!rec) report_error(error::end_of_file, {}, u, where);
  fill_text(*rec, out, n);
}

void keep_odd_record(read_account& a, std::string_view record) {
  a.odd_cut = record.size() > odd_text_size;
  a.odd_size = std::min(record.size(), odd_text_size);
  std::memcpy(a.odd_text, record.data(), a.odd_size);
}

void note_mend(read_account& a, mend kind, long line, long column, int field, double kept, long n) {
  mend_tally& t = a.mends[static_cast<std::size_t>(kind)];
  const bool first = t.count == 0;
  t.count += n;
  if (!first) return;
  t.line = line;
  t.column = column;
  t.field = field;
  t.kept = kept;
}

void fill_text(std::string_view record, char* out, std::size_t n) {
  // Every character is kept as it is; the rest of the record is skipped.
  const std::size_t k = std::min(n, record.size());
  std::memcpy(out, record.data(), k);
  std::memset(out + k, ' ', n - k);
}

}  // namespace nb
