// textio/records.h: cutting a unit's bytes into records: console lines, log
// records, name lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string_view>

namespace nb {

struct unit;

/// The ways a reader mends a record that does not give what the read asks,
/// and the one way a writer does: each is counted in the unit's account.
enum class mend : std::uint8_t {
  null_value,  // an empty value (",,", a repeat of nulls): the item keeps what it held
  completed,   // a record too short for the read, completed from the following line(s)
  skipped,     // values after the last one the read takes, left unread
  slash,       // a slash ends the values: the items after it keep what they held
  cut_by_end,  // the file ends inside a record: the read meets the end, the record is lost
  asterisks,   // a value too wide for its field of a result record: written as asterisks
};
constexpr std::size_t mend_kinds = 6;

/// One kind of mend in one unit: how many, and where the first stood.
struct mend_tally {
  long count = 0;
  long line = 0;    // the first one's line (a result file: its record), from 1
  long column = 0;  // its column in that line, from 1
  // null_value, slash: the item it left (from 1); cut_by_end: the items
  // read before the end; asterisks: the field (from 1)
  int field = 0;
  double kept = 0;  // null_value: the value the item kept
};

/// What a unit's reads (or a result file's writes) had to mend, counted
/// as it happens: the general reader counts nulls, completed records,
/// slashes and the end inside a record; the plain fast path and the general
/// reader count skipped values; the out-of-line writer of the result
/// records counts asterisks. Nothing is counted on the fast paths' common
/// way. Of the first read that completed a record or skipped values, the
/// record where its first value stood is kept, up to odd_text_size bytes.
constexpr std::size_t odd_text_size = 256;
struct read_account {
  mend_tally mends[mend_kinds] = {};
  char odd_text[odd_text_size] = {};
  std::size_t odd_size = 0;  // bytes kept in odd_text
  bool odd_cut = false;      // the record was longer than odd_text
  bool odd_kept = false;     // odd_text holds the first odd read's record
  // The general reader's last read: where its first value stood, and the
  // records cut when it ended (a plain read after it cuts one more).
  long general_line = 0;
  long general_records = 0;
};

/// The tally of one kind of mend.
inline const mend_tally& tally(const read_account& a, mend kind) {
  return a.mends[static_cast<std::size_t>(kind)];
}

/// Counts n mends of kind, the first of them at line:column (field, kept:
/// see mend_tally); the place of the first of the unit is kept.
void note_mend(read_account& a, mend kind, long line, long column, int field = 0, double kept = 0,
               long n = 1);

/// The input side of a unit: its byte buffer. The buffer is reserved when the
/// unit first reads and grows only for a record longer than it holds.
/// Move-only: the buffer goes with the unit and is freed with it.
struct read_state {
  // Bytes read from the source; [begin, end) is not yet cut into records,
  // and buf[end] is an end mark (a NUL byte), so scans need no bound.
  std::unique_ptr<char[]> buf;
  std::size_t cap = 0;       // size of buf
  std::size_t begin = 0;     // first byte not yet cut into a record
  std::size_t end = 0;       // one past the last byte read from the source
  std::size_t scanned = 0;   // [begin, begin + scanned) holds no record end
  bool source_done = false;  // the source has given its last byte
  // The buffer could not be had or grown for a record: no record is handed
  // out after that, and the unit reports the lack of memory.
  bool out_of_memory = false;
  // A log record ended at a CR: the next one begins after the next LF.
  bool skip_to_lf = false;
  // Records cut so far: the line of the last one, for reports that say where.
  long records = 0;
  read_account account;  // the mends of its reads (free_in, plain_in) or writes
};

/// The account of a unit: what its reads, or the result records written to
/// it, had to mend so far. Read after a merge and after a check alike.
inline const read_account& account_of(const read_state& s) { return s.account; }

/// The record kept of the first odd read (empty when none was odd).
inline std::string_view odd_record(const read_account& a) { return {a.odd_text, a.odd_size}; }

/// Copies record into a.odd_text, cut at its size.
void keep_odd_record(read_account& a, std::string_view record);

/// The line where the first value of the last read stood: the record it
/// took, or for a read over several records the first that gave a value.
inline long last_read_line(const read_state& s) {
  return s.records == s.account.general_records ? s.account.general_line : s.records;
}

/// Follows the unread bytes in a unit's buffer, so that a scan stops there
/// without counting: it ends no number and is no blank.
constexpr char end_mark = '\0';

/// Bytes allocated past a buffer's capacity: a word load at the end mark
/// stays inside the allocation.
constexpr std::size_t read_slack = 8;

/// Puts the end mark after the data of s, and end marks on the read_slack
/// - 1 bytes after it, which a word load at the end mark reads: the buffer
/// is not zeroed, and no scan then meets a byte never written. Every
/// change of s.end ends with it.
void mark_end(read_state& s);

/// Bytes of a source: up to n into dst, 0 when the source has no more.
using byte_source = std::size_t (*)(void* ctx, char* dst, std::size_t n);

/// First size of a unit's input buffer: a log moves in few large reads.
constexpr std::size_t input_block = std::size_t{1} << 20;

/// The longest record a unit hands out, in bytes without its line end. A
/// real record is under 200 bytes; a longer line is an endless source (a
/// device, a pipe that never ends its line) and counts as a record longer
/// than the memory, long before it could take all of it.
constexpr std::size_t longest_record = std::size_t{1} << 20;

/// Gives a unit's input a buffer of `bytes` before its first read (the
/// reader reserves input_block itself otherwise). Lets a harness make records
/// straddle refills with a small buffer.
void reserve_input(read_state& s, std::size_t bytes);

/// Pure core of read_record: cuts the next record from the bytes that `pull`
/// delivers into s, with the console's rules (LF ends it, a CR before the LF
/// is dropped, byte 26 ends the input) or a log's (the first CR or LF ends
/// it, the next begins after the next LF). A last line without terminator
/// is a record. The buffer starts at first_block bytes and doubles only for
/// a record that does not fit; when the memory for that cannot be had, or
/// the record passes longest_record, it sets s.out_of_memory and gives
/// nullopt from then on.
std::optional<std::string_view> cut_record(read_state& s, bool console, byte_source pull, void* ctx,
                                           std::size_t first_block = input_block);

/// A byte source over memory that hands out at most `chunk` bytes a call
/// (as a pipe may): for tests, fuzzing and benchmarks. ctx is a memory_bytes.
struct memory_bytes {
  std::string_view rest;
  std::size_t chunk = SIZE_MAX;
};
std::size_t pull_memory(void* ctx, char* dst, std::size_t n);

/// The next record of the unit, or nullopt at end of file. The view stays
/// valid until the next call. A record longer than the memory or than
/// longest_record is error 22 for a lack of memory; an interrupt that comes
/// while a record is being read ends the run.
std::optional<std::string_view> read_record(unit& u, std::source_location where);

/// A text read's field: the first n characters of record, padded with
/// blanks, into out; every character kept as it is.
void fill_text(std::string_view record, char* out, std::size_t n);

/// One text read: the first n characters of the next record, padded with
/// blanks, into out. End of file is error 21.
void read_text(unit& u, char* out, std::size_t n,
               std::source_location where = std::source_location::current());

}  // namespace nb
