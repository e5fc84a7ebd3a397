// textio/console.h: the standard streams: console records with their held-back
// line end, whole lines on standard error, the file-name prompt.
#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>

namespace nb {

struct unit;

/// Appends bytes to standard output (unit 6); a terminal gets them at once,
/// anything else when the block is full or at the end. Returns 0 or an error.
int out_put(std::string_view bytes);

/// Writes whatever standard output holds. Returns 0 or an error.
int out_flush();

/// One line on standard error: begin (ends a pending console line first when
/// both streams are terminals), any number of puts, end (CR LF, written at
/// once). end returns 0 or the first error met since begin.
void err_begin();
void err_put(std::string_view bytes);
void err_put_blanks(std::size_t n);
int err_end();

/// A record for standard output: its first character controls the line and
/// is not shown; the record's line end is held back until the next record
/// or the end of the run.
void write_console_record(unit& u, std::string_view record, std::source_location where);

/// A record for standard error: one whole line, at once.
void write_error_record(unit& u, std::string_view record, std::source_location where);

/// The end of the run for standard output: the held-back line end, then the
/// flush; a failure is reported as the end reports it.
void close_console_output(unit& u);

/// Writes the prompt for unit `number` and takes console lines until one
/// gives a usable name (not blank, valid, short enough); copies it into
/// typed (max_name bytes) and returns it, trailing blanks included. The end
/// of standard input is error 21.
std::string_view prompt_for_name(int number, char* typed, std::source_location where);

}  // namespace nb
