// textio/open_verdict.h: what the open of a log or of a result file meets,
// decided once: for the line after a run's report and for the check that
// tells it beforehand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "textio/platform.h"

namespace nb {

/// What an open meets, and the report it ends in when it is not fine.
enum class open_verdict : std::uint8_t {
  fine,         // the open and its transfers go through, as far as can be told
  missing,      // a log of that name does not exist (error 105)
  directory,    // a folder has the name (error 72 at the first transfer)
  unreadable,   // a log that exists, but opening it for reading fails (error 22)
  read_only,    // a result file marked read-only: it keeps what it held, the run fails
  no_new_file,  // the folder of a result file takes no new file (error 22)
};

/// The verdict, with what the platform said of the name.
struct open_judgement {
  open_verdict verdict = open_verdict::fine;
  int os_errno = 0;                             // unreadable, no_new_file: the platform's reason
  platform::file_info info;                     // the name as looked up
  const char* result_file = nullptr;            // a log: the result file it is, when it is one
  platform::handle kept = platform::no_handle;  // a log opened for its reader, when asked
};

/// A log's trimmed name as the open of status old finds it, by a lookup
/// alone: missing (a lookup that fails otherwise counts as missing, as at
/// the open), a folder, or fine. Opens nothing: a FIFO's open could wait.
open_judgement look_up_log(const char* name);

/// A log's trimmed name as an open of status old and its first read meet
/// it: missing, a folder, or unreadable; a lookup that fails otherwise
/// counts as missing, as at the open. A log that can be read is compared
/// with each of results (the result files' names) by identity, whatever
/// the spelling; with keep it stays open for reading in kept (the caller
/// closes it), else it is closed at once.
open_judgement judge_log(const char* name, std::span<const char* const> results = {},
                         bool keep = false);

/// A result file's name (in the working folder) as an open of status
/// unknown and the writes of the run meet it: a folder, a file marked
/// read-only, or a working folder that takes no new file. Makes nothing.
open_judgement judge_result(const char* name);

/// The words of the verdict after "unit N, NAME: ", with its remedy; a
/// folder where a missing name was looked for. Into out, cut at its size;
/// returns the length, 0 for fine. Shared by the run's line and the check.
std::size_t compose_verdict_words(const open_judgement& j, std::string_view folder, char* out,
                                  std::size_t size);

/// The line after a report about unit `unit` whose file is `name`:
/// "navblend: unit 20, navblend.coo: " and the verdict's words. The name
/// is shown with any byte-order mark in it escaped ("\xEF\xBB\xBF"), since
/// it shows as nothing. Returns its length, 0 for fine.
std::size_t compose_verdict_line(const open_judgement& j, int unit, std::string_view name,
                                 std::string_view folder, char* out, std::size_t size);

}  // namespace nb
