// tests/support/whole_run.h: one whole run of the program as a row of plain
// data, and the one check of everything the run leaves.
//
// To add a case, add a row to a table of whole_run and pass it to
// check_run. Give it a .name; the files before the run (.oxts and .egi
// default to the three-record journey of support/journey.h; nullopt: no such
// file); the .dialogue; and what must come out: .out, .err and .status, and
// .dif and .coo as file_want (holding(), whole_records(), absent(), ...; left
// out: as they were before the run). Texts are written with "\n" where the
// program writes CR LF, and "@where" in .err stands for a location line,
// "@dir" for the folder the run starts in, "@scratch" for the one holding
// the row's files when that is another.
// A row that needs what only POSIX gives (links, /dev and /proc, closed
// streams, limits, FIFOs, permissions, mounts) says .posix_only = true and
// describes the setup in .posix. The rows stay plain data, so that a runner
// for another platform can take the same tables and leave those rows out;
// the POSIX runner is whole_run_posix.cc.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"
#include "support/journey.h"

namespace nb::test {

/// What a path must be after the run.
enum class file_is { unchanged, absent, holding, whole_records, directory, link, fifo };

struct file_want {
  file_is is = file_is::unchanged;
  std::string text = {};    // holding: the whole content, "\n" for CR LF; link: the target
  std::size_t records = 0;  // whole_records: how many
};

/// A regular file holding exactly text, each "\n" of it as CR LF.
file_want holding(std::string text);
/// A regular file of exactly n whole result records (see record_count), of
/// any content: for files too large to spell out.
file_want whole_records(std::size_t n);
/// As it was before the run (missing, if it was): what a row's file gets
/// when the row leaves it out.
file_want unchanged();
/// No such path.
file_want absent();
/// A directory.
file_want a_directory();
/// A symbolic link to target, as it was made.
file_want link_to(std::string target);
/// A FIFO.
file_want a_fifo();

/// A log that is a FIFO: the run waits at its first read of it, after all
/// four opens, until the test has opened the other end. Then `remove` is
/// removed (it must be missing afterwards), the names are changed as listed,
/// and `feed` is written to the FIFO. Without a signal the FIFO is closed
/// then. With one, the test waits until the run has taken every byte of feed
/// and waits for more (a known record), sends the signal, and then writes
/// `rest` and closes the FIFO, or, without a rest, keeps it open until the
/// run has ended.
struct fifo_log {
  std::string name = {};    // made in the scratch directory; the dialogue names it
  std::string remove = {};  // "": nothing is removed
  std::vector<std::pair<std::string, std::string>> renames = {};     // from, to
  std::vector<std::pair<std::string, std::string>> links = {};       // symbolic: name, target
  std::vector<std::pair<std::string, std::string>> hard_links = {};  // name, existing file
  std::string feed = {};
  int signal = 0;
  std::optional<std::string> rest = std::nullopt;
};

/// An extended attribute given to a file before the run: the run must leave
/// it reading the same.
struct attribute {
  std::string file, name, value;
};

/// Setups that only a POSIX system gives. Names are in the scratch directory.
struct posix_setup {
  std::vector<std::pair<std::string, std::string>> links = {};       // symbolic links: name, target
  std::vector<std::pair<std::string, std::string>> hard_links = {};  // name, existing file
  std::string read_only = {};           // this file, made before the run, loses its write bits
  bool input_closed = false;            // standard input is no open stream
  const char* output_to = nullptr;      // standard output goes to this path; not collected
  bool error_closed = false;            // standard error is no open stream; not collected
  long long file_size_limit = -1;       // the process's file size limit in bytes; -1: none
  long long memory_limit = -1;          // its address space in bytes; -1: none
  bool small_file_system = false;       // a 16 KB file system is mounted on the run directory
                                        // (the old result files are put into it)
  bool read_only_file_system = false;   // an empty one mounted read-only there
  fifo_log fifo = {};                   // fifo.name "": no FIFO
  std::vector<std::string> fifos = {};  // FIFOs made in the run directory, never opened here
  std::vector<int> ignored = {};        // signals ignored from the start (nohup: SIGHUP)
  // Result files ("navblend.coo") whose new file the disk fails with EIO,
  // through a library preloaded into the run: at its sync, or at the early
  // start of its writeback. Rows with either are skipped where no preload
  // reaches the program (not Linux, a program linked statically).
  std::vector<std::string> failing_sync = {};
  std::vector<std::string> failing_writeback = {};
  // What a result file carries besides its bytes, given before the run and
  // read again after it: each must be as it was. An ACL entry goes on with
  // setfacl -m (file, entry); the whole ACL must read the same afterwards.
  std::vector<attribute> attributes = {};
  std::vector<std::pair<std::string, std::string>> acls = {};
  // Permission bits, and owner and group (uid, gid), given to files before
  // the run (owners need root; the row is skipped without). Both must be as
  // given afterwards.
  std::vector<std::pair<std::string, unsigned>> modes = {};
  std::vector<std::pair<std::string, std::pair<long, long>>> owners = {};
  // The run folder's permission bits during the run (-1: as made).
  int folder_mode = -1;
  // The run's user and group id, dropped to from root (-1: the test's own);
  // skipped where the test is not root.
  long run_as = -1;
};

/// One whole run: what is there before, what the program is given, and
/// everything it must leave.
struct whole_run {
  std::string name;
  // Before the run, in a fresh scratch directory.
  std::optional<std::string> oxts = journey::oxts;  // oxts.txt; nullopt: no such file
  std::optional<std::string> egi = journey::egi;    // egi.txt
  std::vector<std::pair<std::string, std::string>> more_files = {};  // name, bytes
  std::vector<std::string> dirs = {};                                // directories made
  std::string run_in = {};  // the working directory below the scratch one; "": that one
  std::optional<std::string> old_dif = {};  // navblend.dif's bytes before the run
  std::optional<std::string> old_coo = {};
  // What the program is given.
  std::string dialogue = journey::dialogue;  // standard input
  // Instead of starting the program itself: this command line, run by
  // /bin/sh in the run's folder with $NAVBLEND naming the program, as users
  // keep its console (POSIX only).
  std::string shell = {};
  std::vector<std::string> args = {};  // the command line after the program's name
  bool small_build = false;            // the program built with a default capacity of 4 runs it
  // The whole environment ("NAME=value"); nullopt: the test's own.
  std::optional<std::vector<std::string>> environment = std::nullopt;
  // What must come out. Logs and more_files must be unchanged.
  std::string out = {};                     // standard output, exactly
  std::vector<std::string> out_lines = {};  // instead of out: whole lines it must hold
  std::string err = {};                     // standard error, exactly
  int status = 0;
  file_want dif = {};  // navblend.dif in the working directory
  file_want coo = {};  // navblend.coo
  // Files the run makes beside the result files (a shell row's log): name,
  // and its bytes exactly (no "\n" for CR LF here: a shell writes LF).
  std::vector<std::pair<std::string, std::string>> made = {};
  // Killed by a signal it cannot catch (status -1): the run's new files may
  // be left beside the old ones. Then a second run in the folder, with the
  // journey's dialogue, must merge as usual and sweep them away.
  bool killed = false;
  // Where .dif and .coo are wanted instead, below the scratch directory (a
  // run told to work elsewhere); "": the working directory. Neither result
  // file may then appear in the working directory.
  std::string results_in = {};
  // When the runner can measure it: the program's peak resident memory in
  // KiB stays below this; 0: not measured.
  long peak_kib_below = 0;
  // Only on POSIX.
  bool posix_only = false;
  posix_setup posix = {};
};

/// Runs the row in a fresh scratch directory and checks every part of its
/// outcome, each difference a failure of its own under the row's name. No
/// file may be left in the run's folder beyond what was there before, the
/// two result files and what the row's setup made.
/// Skips the test when this machine cannot stage the row's setup.
void check_run(const whole_run& row);

/// Runs and checks every row of a table as check_run does, and says which
/// rows ran and which could not run on this platform, and why. A row that
/// cannot run leaves the others to run; the test is skipped only when none
/// of its rows could run.
void check_rows(std::span<const whole_run> rows);

// ---- The platform's runner ----------------------------------------------

/// What a runner saw of a run.
struct run_seen {
  run_result streams;
  bool out_collected = true;  // false: the row sent standard output elsewhere
  bool err_collected = true;
  std::optional<long> peak_kib = std::nullopt;  // when it could be measured
  std::string skipped = {};                     // why the row cannot run here
  bool ran = true;  // false: the run could not be staged (a failure says why)
  // What the runner staged and must keep until the check is done (a
  // mounted file system holding the result files).
  std::shared_ptr<void> staged = nullptr;
};

/// Stages the row's platform setups in dir (its files are in place), runs
/// the program in run_dir and returns what it showed.
run_seen run_row(const whole_run& row, const scratch_dir& dir, const std::string& run_dir);

}  // namespace nb::test
