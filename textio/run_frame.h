// textio/run_frame.h: what the unit layer's own files share: console streams,
// run status, unit order.
#pragma once

#include <cstddef>
#include <string_view>

#include "textio/unit.h"

namespace nb::frame {

/// Appends bytes to standard output (unit 6); a terminal gets them at once,
/// anything else when the block is full or at the end. Returns 0 or an errno.
int out_put(std::string_view bytes);

/// Writes whatever standard output holds. Returns 0 or an errno.
int out_flush();

/// One line on standard error: begin (ends a pending console line first when
/// both streams are terminals), any number of puts, end (CR LF, written at
/// once). end returns 0 or the first errno met since begin.
void err_begin();
void err_put(std::string_view bytes);
void err_put_blanks(std::size_t n);
int err_end();

/// Raises the run status to level when that is higher.
void raise_status(int level);

/// True once end_run has begun: nothing may start a second end.
bool ending();
void set_ending();

/// Reports error 22 while the run ends: the text line only, status 12.
void report_end_failure(const unit& u, const char* operation, int os_errno);

/// Back to status 0 and a run not ending (reset_units).
void reset_run_status();

/// A programming fault (not an input fault): a short note on standard error,
/// abort.
[[noreturn]] void internal_fault(const char* what);

/// Units in the order the end of the run visits them (see end_run); returns
/// how many were put in out (room for every slot of the table).
std::size_t units_in_close_order(unit** out, std::size_t room);

/// Slots in the unit table.
constexpr std::size_t max_units = 8;

}  // namespace nb::frame
