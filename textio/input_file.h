// textio/input_file.h: the console input taken from a named file instead of
// standard input.
#pragma once

#include <string_view>

namespace nb {

/// Why a file could not become the console input.
struct input_file_result {
  int error = 0;           // the platform's error number of the open, or 0
  bool directory = false;  // the name is a directory: it holds no lines
};

/// Binds unit 5 to the named file, after start_run: every read of the unit
/// then takes its lines exactly as from a standard input redirected from
/// that file. On failure unit 5 keeps standard input and the result says
/// why; nothing is reported, so that the caller can word it. An interrupt
/// while the open waits (a FIFO without a writer) ends the run.
input_file_result bind_input_file(const char* name);

/// Binds unit 5 to the bytes of text, after start_run: every read of the
/// unit then takes its lines as from a dialogue file holding those bytes,
/// and their end is the end of the input. Standard input is never read.
void bind_input_text(std::string_view text);

/// True when unit 5 reads from a terminal: a person types the lines.
bool input_is_terminal();

}  // namespace nb
