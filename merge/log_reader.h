// merge/log_reader.h: a log read record by record exactly as the merge reads
// it, knowing the line of every record and the shape of its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "textio/free_in.h"
#include "textio/records.h"

namespace nb {

/// What the bytes of a log show whatever its records say, gathered as they
/// pass: the line numbers count LFs, as the merge's records do.
struct byte_facts {
  bool byte_order_mark = false;    // the log starts with EF BB BF
  long cr_alone = 0;               // CRs followed by another byte than LF
  long cr_alone_line = 0;          // the line of the first of them
  bool unended_last_line = false;  // the last line holds values and no line end
  long last_line = 0;              // the number of the log's last line
};

/// The byte facts of a log gathered chunk by chunk as its bytes pass.
class byte_watch {
 public:
  /// Passes the next n > 0 bytes of the log.
  void pass(const char* p, std::size_t n);
  /// The same, a byte class at a time: the path every build has, and the
  /// one pass() must agree with.
  void pass_general(const char* p, std::size_t n);
  /// The source has ended: the facts of the last line become whole.
  void finish();
  const byte_facts& facts() const { return facts_; }

 private:
  bool start(const char* p, std::size_t n);
  void cr_alone();
  void after_last_lf(const char* p, const char* end);
  void pass_bytes(const char* from, const char* to, const char* end);

  byte_facts facts_;
  std::uint64_t bytes_ = 0;   // bytes passed so far
  long lfs_ = 0;              // LFs among them
  bool cr_pending_ = false;   // the last byte passed is a CR
  bool tail_bytes_ = false;   // bytes follow the last LF
  bool tail_values_ = false;  // and hold a value
};

/// One read of a record, as the merge's read_free makes it.
struct log_read {
  free_outcome outcome;         // the values' fate: error, end of file, items
  long line = 0;                // the line of its first value (where it began)
  long last_line = 0;           // the line it ended on (where an error lies)
  long value_lines = 0;         // lines that gave it values: more than 1 spreads
  bool extra = false;           // its last line holds more after the values read
  bool plain = false;           // the plain fast path took it: every value is finite
  std::string_view first_text;  // the line of its first value; valid until the next read
};

/// Reads a log from a byte source through the merge's own reader: the
/// plain-record fast path where it applies, the general free-format reader
/// otherwise, the same record cutter under both.
class log_reader {
 public:
  log_reader(byte_source source, void* ctx, std::size_t first_block = input_block);
  log_reader(const log_reader&) = delete;
  log_reader& operator=(const log_reader&) = delete;

  /// The next record into items, as read_free would fill them.
  log_read read(std::span<const in_item> items);

  /// Facts of the bytes passed so far; whole once a read met the end.
  const byte_facts& facts() const { return watch_.facts(); }

  /// True when the buffer for a record could not be had, or the record is
  /// longer than any the merge reads (longest_record).
  bool out_of_memory() const { return s_.out_of_memory; }

  /// The lines cut into records so far: the line of the last record read.
  long lines_read() const { return line_; }

  /// What the reads so far had to mend, counted as the merge's reads count
  /// it: the same account, kind by kind, count and first place.
  const read_account& account() const { return account_of(s_); }

 private:
  static std::optional<std::string_view> next_record(void* ctx);
  static std::size_t pull(void* ctx, char* dst, std::size_t n);

  read_state s_;
  byte_source source_;
  void* source_ctx_;
  std::size_t first_block_;
  byte_watch watch_;
  long line_ = 0;  // records cut so far: the current line
  // The read under way.
  long first_line_ = 0;
  long value_lines_ = 0;
  std::string_view first_view_;
  std::string first_copy_;
  std::string_view current_;
  read_trace trace_;
};

}  // namespace nb
