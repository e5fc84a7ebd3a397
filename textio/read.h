// textio/read.h: input records: name lines and free-format values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include "textio/unit.h"

namespace nb {

/// A destination of a free-format read: a double or a 32-bit logical (1/0).
struct in_item {
  enum class type : unsigned char { real, logical } kind;
  void* p;
  constexpr in_item(double* v) : kind(type::real), p(v) {}           // NOLINT: implicit on purpose
  constexpr in_item(std::int32_t* v) : kind(type::logical), p(v) {}  // NOLINT
};

enum class read_result { ok, end_of_file };

/// The next record of the unit (console: LF ends it, a CR before the LF is
/// dropped, byte 26 ends the input; logs: the first CR or LF ends it, the next
/// begins after the next LF), or nullopt at end of file. The view stays valid
/// until the next call. A record longer than the memory is error 22.
std::optional<std::string_view> read_record(unit& u, std::source_location where);

/// One text read: the first n characters of the next record, padded with
/// blanks, into out. End of file is error 21.
void read_text(unit& u, char* out, std::size_t n,
               std::source_location where = std::source_location::current());

/// One free-format read into items, in order. Returns end_of_file only when
/// eof_wanted; otherwise running out of records is error 21. Values the read
/// does not reach keep what they held.
read_result read_free(unit& u, std::span<const in_item> items, bool eof_wanted,
                      std::source_location where = std::source_location::current());

/// Result of converting one value token: 0, or the error number (173, 176,
/// 1202); for 173, pos is the offending character's index in the token.
struct convert_result {
  int err = 0;
  std::size_t pos = 0;
};

/// Pure core: a real value token (no separators inside) to a double.
convert_result convert_real(std::string_view token, double& out);

/// Pure core: a logical value token to 1 or 0.
convert_result convert_logical(std::string_view token, std::int32_t& out);

/// Pure core: the text before the "*" of a repeat count to a count of 1 or
/// more: 173 (pos as for a real), 171 beyond 2147483647, 185 below 1.
convert_result convert_count(std::string_view text, std::int32_t& out);

/// Bytes of a source: up to n into dst, 0 when the source has no more.
using byte_source = std::size_t (*)(void* ctx, char* dst, std::size_t n);

/// First size of a unit's input buffer: a log moves in few large reads.
constexpr std::size_t input_block = std::size_t{1} << 20;

/// Gives a unit's input a buffer of `bytes` before its first read (the
/// reader reserves input_block itself otherwise). Lets a harness make records
/// straddle refills with a small buffer.
void reserve_input(read_state& s, std::size_t bytes);

/// Pure core of read_record: cuts the next record from the bytes that `pull`
/// delivers into s, with the console's rules or a log's. The buffer starts
/// at first_block bytes and doubles only for a record that does not fit;
/// when the memory for that cannot be had, it sets s.out_of_memory and
/// gives nullopt from then on.
std::optional<std::string_view> cut_record(read_state& s, bool console, byte_source pull, void* ctx,
                                           std::size_t first_block = input_block);

/// Fast path of read_free on a log: when the next record lies whole in the
/// buffer of s and begins with one plain value per item (all items real):
/// an optional sign, digits with an optional point, at most 19 digits and
/// below 2^53 as an integer without the point, each followed by a blank or
/// a tab, the last also by the record's end. Then it fills the items as
/// read_free would, takes the record as cut_record would and returns true.
/// Otherwise it returns false and leaves s as it was; items it filled
/// already get the same values again when the general reader reads that
/// record. Never taken in the reference build.
bool take_plain_record(read_state& s, std::span<const in_item> items);

/// A byte source over memory that hands out at most `chunk` bytes a call
/// (as a pipe may): for tests, fuzzing and benchmarks. ctx is a memory_bytes.
struct memory_bytes {
  std::string_view rest;
  std::size_t chunk = SIZE_MAX;
};
std::size_t pull_memory(void* ctx, char* dst, std::size_t n);

/// Where a free-format read takes its records: the next one, or nullopt
/// when none is left.
struct record_source {
  std::optional<std::string_view> (*next)(void* ctx);
  void* ctx;
};

/// How a free-format read ended: err 0 (end_of_file set when the source ran
/// out before the last item), or the error number with its report inserts.
struct free_outcome {
  int err = 0;
  bool end_of_file = false;
  std::string_view text;    // 171: the count; 173: the character; 176: the token
  std::string_view record;  // 173: the record holding it
  std::size_t column = 0;   // 173: its column in the record, from 1
};

/// Pure core of read_free: one read over the records of src, filling items
/// in order; items it does not reach keep their values. Views in the result
/// point into the last record taken.
free_outcome parse_free(record_source src, std::span<const in_item> items);

}  // namespace nb
