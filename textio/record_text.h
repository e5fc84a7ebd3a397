// textio/record_text.h: the growing record of a write, handed on as it ends.
#pragma once

#include <cstddef>
#include <cstring>
#include <source_location>
#include <string_view>

#include "textio/format.h"
#include "textio/unit.h"

namespace nb {

/// A record built in place (no allocation). Text that would pass max_record
/// hands the full record on and goes on in the next one, which starts with
/// a blank when `lead_blank` is set (so the console does not take a
/// character of the text as its line-control character).
class record_text {
 public:
  record_text(record_sink sink, void* context, bool lead_blank = false)
      : sink_(sink), context_(context), lead_blank_(lead_blank) {}

  /// Appends s unchanged, continuing in a new record when it does not fit.
  void append(std::string_view s) {
    while (s.size() > max_record - len_) {
      const std::size_t room = max_record - len_;
      std::memcpy(text_ + len_, s.data(), room);
      len_ = max_record;
      s.remove_prefix(room);
      continue_record();
    }
    std::memcpy(text_ + len_, s.data(), s.size());
    len_ += s.size();
  }

  void append(char c) { append(std::string_view(&c, 1)); }

  /// Where n more characters go straight into the record, or nullptr when
  /// they do not fit (the caller then builds them aside and appends them).
  char* room(std::size_t n) { return n <= max_record - len_ ? text_ + len_ : nullptr; }

  /// Counts n characters written at room().
  void commit(std::size_t n) { len_ += n; }

  /// Hands the record on and starts an empty one.
  void end_record() {
    sink_(context_, std::string_view(text_, len_));
    len_ = 0;
  }

  std::string_view text() const { return {text_, len_}; }
  void drop_last() { --len_; }

 private:
  void continue_record() {
    end_record();
    if (lead_blank_) text_[len_++] = ' ';
  }

  record_sink sink_;
  void* context_;
  bool lead_blank_;
  std::size_t len_ = 0;
  char text_[max_record];
};

/// The unit and call site a write hands its records to: the sink context of
/// write_formatted and write_free.
struct unit_target {
  unit* u;
  std::source_location where;
};

/// A record_sink that hands each record to the target's unit.
inline void to_unit(void* context, std::string_view record) {
  const auto* t = static_cast<const unit_target*>(context);
  write_record(*t->u, record, t->where);
}

}  // namespace nb
