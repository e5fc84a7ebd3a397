// merge/log_record.h: one record of a log, read in the phase's own loop.
#pragma once

#include <cstdint>
#include <span>

#include "textio/free_in.h"
#include "textio/plain_in.h"
#include "textio/platform.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {

/// How a record of a log was read: not at all (the log's end), as a plain
/// record (every value of it finite), or by the general reader.
enum class log_record : std::uint8_t { end, plain, other };

/// The next record of a log into items, as read_free(log, items, true)
/// reads it. A plain record is taken here, in the loop that reads the log;
/// any other goes to read_free, whose own try of the plain path leaves the
/// buffer as it was.
[[gnu::always_inline]] inline log_record read_log_record(unit& log,
                                                         std::span<const in_item> items) {
  // Between records, as read_free checks it.
  if (platform::interrupt_received() != 0) [[unlikely]]
    stop_interrupted();
  if (log.kind == unit_kind::named_file && take_plain_record(log.in, items)) [[likely]]
    return log_record::plain;
  return read_free(log, items, true) == read_result::end_of_file ? log_record::end
                                                                 : log_record::other;
}

}  // namespace nb
