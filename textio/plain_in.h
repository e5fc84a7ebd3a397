// textio/plain_in.h: the fast path of a log's free-format read.
#pragma once

#include <cstddef>
#include <span>

#include "textio/free_in.h"
#include "textio/records.h"

namespace nb {

/// When the next record lies whole in the buffer of s and begins with one
/// plain value per item (all items real): an optional sign, digits with an
/// optional point, at most 19 digits and below 2^53 as an integer without
/// the point, each followed by a blank or a tab, the last also by the
/// record's end. Then it fills the items as parse_free would, takes the
/// record as cut_record would and returns true. Otherwise it returns false
/// and leaves s as it was; items it filled already get the same values
/// again when the general reader reads that record. Never taken in the
/// reference build. A record that holds more after the last item's value
/// than blanks counts in s.account as the general reader would count it.
bool take_plain_record(read_state& s, std::span<const in_item> items);

}  // namespace nb
