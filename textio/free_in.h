// textio/free_in.h: free-format input: values separated by blanks, tabs or
// commas, over as many records as needed, with nulls, repeats and slashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include "textio/records.h"
#include "textio/report.h"

namespace nb {

struct unit;

/// A blank between values: a space or a tab.
inline bool is_value_blank(char c) { return c == ' ' || c == '\t'; }

/// A destination of a free-format read: a double or a 32-bit logical (1/0).
struct in_item {
  enum class type : unsigned char { real, logical } kind;
  void* p;
  constexpr in_item(double* v) : kind(type::real), p(v) {}           // NOLINT: implicit on purpose
  constexpr in_item(std::int32_t* v) : kind(type::logical), p(v) {}  // NOLINT
};

enum class read_result { ok, end_of_file };

/// One free-format read into items, in order. Returns end_of_file only when
/// eof_wanted; otherwise running out of records is error 21. Values the read
/// does not reach keep what they held. A log's plain records take a fast
/// path (plain_in.h) that gives the same values.
read_result read_free(unit& u, std::span<const in_item> items, bool eof_wanted,
                      std::source_location where = std::source_location::current());

/// Where a free-format read takes its records: the next one, or nullopt
/// when none is left.
struct record_source {
  std::optional<std::string_view> (*next)(void* ctx);
  void* ctx;
};

/// How a free-format read ended: err none (end_of_file set when the source
/// ran out before the last item), or the error with its report inserts.
struct free_outcome {
  error err = error::none;
  bool end_of_file = false;
  std::string_view text;    // 171: the count; 173: the character; 176: the token
  std::string_view record;  // 173: the record holding it
  std::size_t column = 0;   // 173: its column in the record, from 1
  // Where the read ended, for callers that look at a record's shape: how
  // many items it reached (filled, null or repeated; fewer than asked after
  // a slash, an error or the end of the source), and the offset in the last
  // record where its unread rest begins.
  std::size_t items = 0;
  std::size_t rest = 0;
  // What the read left as it was, for the account of a log's mends: the
  // records it took, its null values (the first one's item from 1, the
  // record of the read it stood in from 1, its column, the value its item
  // kept), and the column of a slash that ended it (0: none).
  long records = 0;
  long nulls = 0;
  int null_item = 0;
  long null_record = 0;
  std::size_t null_column = 0;
  double null_kept = 0;
  std::size_t slash_column = 0;
};

/// How one read of a log met its records, as its record source saw them:
/// the records cut before it, the line of its first record that held a
/// value (0: none did), how many did, the length of that first one, and
/// the last record it took.
struct read_trace {
  long records_before = 0;
  long first_line = 0;
  long value_records = 0;
  std::size_t first_size = 0;
  std::string_view last_record;
};

/// Adds what one general read of a log mended to its account: null values,
/// a record completed from the following lines, values skipped after the
/// last one read, a slash, a record cut by the end of the file. A read
/// that ended in an error mends nothing. The merge's read_free and the
/// check's reader both count through it.
void note_read(read_account& a, const read_trace& t, const free_outcome& o, std::size_t wanted);

/// Pure core of read_free: one read over the records of src, filling items
/// in order; items it does not reach keep their values. Views in the result
/// point into the last record taken.
free_outcome parse_free(record_source src, std::span<const in_item> items);

}  // namespace nb
