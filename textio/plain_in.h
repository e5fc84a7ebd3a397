// textio/plain_in.h: the fast path of a log's free-format read.
#pragma once

#include <cstddef>
#include <span>

#include "textio/free_in.h"
#include "textio/records.h"

namespace nb {

/// When the next record lies whole in the buffer of s and begins with one
/// plain value per item (all items real): an optional sign, then digits
/// with an optional point, at least one digit and at most 19, each value
/// followed by a blank or a tab, the last also by the record's end. Then it
/// fills the items as parse_free would, bit for bit (past 17 significant
/// digits the rest are dropped, as there), takes the record as cut_record
/// would and returns true. Otherwise it returns false and leaves s as it
/// was; items it filled already get the same values again when the general
/// reader reads that record. Never taken in the reference build. A record
/// that holds more after the last item's value than blanks counts in
/// s.account as the general reader would count it.
bool take_plain_record(read_state& s, std::span<const in_item> items);

/// take_plain_record by the portable step alone (eight digits at a time in
/// a 64-bit word), as a processor without SSE2 reads: the same records
/// taken, the same values.
bool take_plain_record_portable(read_state& s, std::span<const in_item> items);

}  // namespace nb
