// textio/read_state.h: the input side of a unit: its byte buffer and the record being read.
#pragma once

#include <cstddef>
#include <string_view>

namespace nb {

/// Owned by the record reader; a unit holds one. The buffer is reserved when
/// the unit first reads and grows only for a record longer than it holds.
struct read_state {
  char* buf = nullptr;        // bytes read from the source, [begin, end) unread
  std::size_t cap = 0;        // size of buf
  std::size_t begin = 0;      // first byte not yet cut into a record
  std::size_t end = 0;        // one past the last byte read from the source
  bool source_done = false;   // the source has given its last byte
  std::string_view record;    // the record being read (points into buf)
  std::size_t next = 0;       // next unread character of record
  bool have_record = false;   // record is valid
};

}  // namespace nb
