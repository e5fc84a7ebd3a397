// textio/free_in.cc: free-format input records into reals and logicals.
#include "textio/free_in.h"

#include <array>
#include <cstdint>

#include "textio/number_in.h"
#include "textio/plain_in.h"
#include "textio/platform.h"
#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {

namespace {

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
  free_reader(record_source src, std::string_view first) : src_(src), rec_(first) {
    out_.records = 1;
  }
  free_outcome run(std::span<const in_item> items);

 private:
  enum class found { filled, null, slash, end_of_source, error };
  found look(const in_item& it);
  found value_at(std::size_t at, const in_item& it, bool repeat_allowed);
  found repeat(std::size_t at, std::size_t star, const in_item& it);
  bool store(std::string_view token, std::size_t at, const in_item& it);
  found fail(error err, std::string_view text = {}, std::size_t at = 0);
  void null_at(const in_item& it, std::size_t column);
  free_outcome done() {
    out_.rest = pos_;
    return out_;
  }

  record_source src_;
  std::string_view rec_;
  std::size_t pos_ = 0;
  bool separator_ = true;      // a comma has been passed since the last value
  std::int64_t pending_ = 0;   // items that still take the repeated value
  std::string_view repeated_;  // its text; null repeats have none
  std::size_t repeated_at_ = 0;
  bool repeated_null_ = false;
  std::size_t null_column_ = 0;  // a repeat of nulls: the column of its token
  free_outcome out_;
};

free_outcome free_reader::run(std::span<const in_item> items) {
  for (const in_item& it : items) {
    if (pending_ > 0) {
      --pending_;
      // A repeated value is converted again for each item it fills.
      if (repeated_null_) null_at(it, null_column_);
      if (!repeated_null_ && !store(repeated_, repeated_at_, it)) return done();
      ++out_.items;
      continue;
    }
    switch (look(it)) {
      case found::filled:
      case found::null:
        ++out_.items;
        continue;
      case found::end_of_source:
        out_.end_of_file = true;
        return done();
      case found::slash:
      case found::error:
        return done();
    }
  }
  return done();
}

// Looks for the next value across records, taking commas as separators or
// null values, and reads it into it.
free_reader::found free_reader::look(const in_item& it) {
  for (;;) {
    while (pos_ < rec_.size() && is_value_blank(rec_[pos_])) ++pos_;
    if (pos_ == rec_.size()) {
      const auto next = src_.next(src_.ctx);
      if (!next) return found::end_of_source;
      rec_ = *next;
      pos_ = 0;
      ++out_.records;
      continue;
    }
    if (rec_[pos_] != ',') break;
    ++pos_;
    if (separator_) {
      null_at(it, pos_);
      return found::null;
    }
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
    out_.slash_column = pos_;
    return found::slash;
  }
  if (c == '"' || c == '\'') return fail(error::character_constant);
  if (c == '(') return fail(error::complex_constant);
  if (c == '*') return fail(error::bad_repeat);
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
  if (c.err == error::bad_character) return fail(c.err, rec_.substr(at + c.pos, 1), at + c.pos);
  if (c.err != error::none)
    return fail(c.err, c.err == error::integer_range ? count_text : std::string_view());
  const std::size_t after = star + 1;
  pending_ = r - 1;
  if (after == rec_.size() || is_value_blank(rec_[after]) || rec_[after] == ',') {
    // r null values; a comma after them is still to be read as a separator.
    repeated_null_ = true;
    separator_ = false;
    null_column_ = at + 1;
    null_at(it, null_column_);
    pos_ = after < rec_.size() && is_value_blank(rec_[after]) ? after + 1 : after;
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
    if (c.err == error::none) *static_cast<double*>(it.p) = v;
  } else {
    std::int32_t v = 0;
    c = convert_logical(token, v);
    if (c.err == error::none) *static_cast<std::int32_t*>(it.p) = v;
  }
  if (c.err == error::none) {
    separator_ = false;
    return true;
  }
  if (c.err == error::bad_character)
    fail(c.err, rec_.substr(at + c.pos, 1), at + c.pos);
  else
    fail(c.err, c.err == error::real_range ? token : std::string_view());
  return false;
}

// An item that keeps its value: the first of the read is kept with its place.
void free_reader::null_at(const in_item& it, std::size_t column) {
  if (out_.nulls++ > 0) return;
  out_.null_item = static_cast<int>(out_.items) + 1;
  out_.null_record = out_.records;
  out_.null_column = column;
  out_.null_kept = it.kind == in_item::type::real ? *static_cast<const double*>(it.p)
                                                  : *static_cast<const std::int32_t*>(it.p);
}

free_reader::found free_reader::fail(error err, std::string_view text, std::size_t at) {
  out_.err = err;
  out_.text = text;
  if (err == error::bad_character) {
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

struct unit_reader {
  unit* u;
  std::source_location where;
  read_trace trace;               // the read's records, for its account
  std::string_view first_record;  // its first that held values, until the next is cut
  bool first_kept = false;        // the first one's text is in the account already
};

bool holds_values(std::string_view record) {
  for (char c : record)
    if (!is_value_blank(c)) return true;
  return false;
}

std::optional<std::string_view> next_unit_record(void* ctx) {
  auto& r = *static_cast<unit_reader*>(ctx);
  // Cutting the next record may move the buffer under the first that gave
  // values: while no odd read's record is kept, this one may become it.
  read_account& account = r.u->in.account;
  if (r.trace.value_records == 1 && !r.first_kept && !account.odd_kept) {
    keep_odd_record(account, r.first_record);
    r.first_kept = true;
  }
  auto rec = read_record(*r.u, r.where);
  if (!rec) return rec;
  r.trace.last_record = *rec;
  if (holds_values(*rec) && r.trace.value_records++ == 0) {
    r.trace.first_line = r.u->in.records;
    r.trace.first_size = rec->size();
    r.first_record = *rec;
  }
  return rec;
}

// Values left on the last record after the read's last item.
bool values_after(const read_trace& t, const free_outcome& o, std::size_t wanted) {
  return o.items == wanted && o.rest <= t.last_record.size() &&
         holds_values(t.last_record.substr(o.rest));
}

// The general reader's last read, and the record an odd one keeps.
void note_shape(const unit_reader& r, const free_outcome& o, std::size_t wanted) {
  read_account& account = r.u->in.account;
  account.general_line = r.trace.first_line;
  account.general_records = r.u->in.records;
  const bool odd = r.trace.value_records > 1 || values_after(r.trace, o, wanted);
  if (odd && !account.odd_kept) {
    if (!r.first_kept) keep_odd_record(account, r.first_record);
    account.odd_kept = true;
  }
}

}  // namespace

void note_read(read_account& a, const read_trace& t, const free_outcome& o, std::size_t wanted) {
  if (o.err != error::none) return;
  // A read the file ends inside loses its record: its nulls go with it.
  if (o.end_of_file) {
    if (o.items > 0) note_mend(a, mend::cut_by_end, t.first_line, 1, static_cast<int>(o.items));
    return;
  }
  if (o.nulls > 0)
    note_mend(a, mend::null_value, t.records_before + o.null_record,
              static_cast<long>(o.null_column), o.null_item, o.null_kept, o.nulls);
  if (o.slash_column > 0)
    note_mend(a, mend::slash, t.records_before + o.records, static_cast<long>(o.slash_column),
              static_cast<int>(o.items) + 1);
  // Where the first line ran out of values, the read went on to the next;
  // what it leaves on the last of them belongs to that one mend.
  if (t.value_records > 1)
    note_mend(a, mend::completed, t.first_line, static_cast<long>(t.first_size) + 1);
  else if (values_after(t, o, wanted)) {
    const std::string_view rest = t.last_record.substr(o.rest);
    std::size_t k = 0;
    while (is_value_blank(rest[k])) ++k;
    note_mend(a, mend::skipped, t.records_before + o.records, static_cast<long>(o.rest + k) + 1);
  }
}

namespace {

// The general reader, for what the fast path leaves: kept out of read_free
// so that a plain record's read sets up none of its state.
[[gnu::noinline]] read_result read_general(unit& u, std::span<const in_item> items, bool eof_wanted,
                                           std::source_location where) {
  unit_reader r{&u, where, {}, {}, false};
  r.trace.records_before = u.in.records;
  // The rest of the last record is skipped.
  const free_outcome o = parse_free({&next_unit_record, &r}, items);
  note_read(u.in.account, r.trace, o, items.size());
  if (o.err == error::none && !o.end_of_file) note_shape(r, o, items.size());
  if (o.err != error::none) {
    error_detail d;
    d.text = o.text;
    d.record = o.record;
    d.column = o.column;
    report_error(o.err, d, u, where);
  }
  if (!o.end_of_file) return read_result::ok;
  if (eof_wanted) return read_result::end_of_file;
  report_error(error::end_of_file, {}, u, where);
}

}  // namespace

read_result read_free(unit& u, std::span<const in_item> items, bool eof_wanted,
                      std::source_location where) {
  // check_interrupt, without its call: this runs once a record.
  if (platform::interrupt_received() != 0) [[unlikely]]
    stop_interrupted();
  // A log's plain records take the fast path; anything else, and a record
  // not yet whole in the buffer, the general reader.
  if (u.kind == unit_kind::named_file && take_plain_record(u.in, items)) return read_result::ok;
  return read_general(u, items, eof_wanted, where);
}

}  // namespace nb
