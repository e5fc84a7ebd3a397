// textio/read_state.h: the input side of a unit: its byte buffer and the
// record being read.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace nb {

/// Owned by the record reader; a unit holds one. The buffer is reserved when
/// the unit first reads and grows only for a record longer than it holds.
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
  std::string_view record;   // the last record cut (points into buf)
  bool have_record = false;  // a read is inside record; false once it ended
};

}  // namespace nb
