// textio/platform.h: every call of the program to its operating system.
//
// One implementation file per platform (platform_posix.cc, platform_win32.cc)
// defines these; nothing else includes a system header. Calls that can fail
// return 0 or the platform's own error number (errno, GetLastError), which
// describe() turns into the platform's words for error reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nb::platform {

/// An open file or standard stream: a descriptor on POSIX, a HANDLE on
/// Windows, carried as an integer so that no system type leaks out.
using handle = std::intptr_t;
inline constexpr handle no_handle = -1;

/// What an open stream turned out to be.
enum class device_kind : std::uint8_t { none, regular, terminal, pipe, directory, other };

/// The names the platform's error reports give each operation.
struct operation_names {
  const char* create;    // creating an empty file at the open
  const char* open;      // opening an existing file
  const char* close;     // closing it
  const char* read;      // a block read
  const char* write;     // a block write
  const char* truncate;  // cutting a file at the end of the run
  const char* query;     // asking an open file for its size and access
};
extern const operation_names op;

/// The platform error number for a lack of memory, and for a device that
/// takes no more bytes.
extern const int no_memory_error;
extern const int device_full_error;

/// Identity of a file whatever name reaches it: device and inode on POSIX,
/// volume serial and file index on Windows.
struct file_id {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;
  friend bool operator==(const file_id&, const file_id&) = default;
};

/// What the file system says of a name, without opening it for data.
struct file_info {
  bool exists = false;
  bool directory = false;
  bool regular = false;
  bool writable = true;  // some write permission bit is set (not marked read-only)
  file_id id;
};

/// Looks a name up: 0 with info filled (exists false for a name that does
/// not exist), or the error of a lookup that failed otherwise.
int query_name(const char* name, file_info& info);

/// The identity of an open file (known false when the platform cannot tell).
file_id identity_of(handle h);

/// Creates an empty file (permissions 0664 less the umask on POSIX), or
/// empties an existing one, and closes it again. On failure failed_op names
/// the step (op.create or op.close).
int create_empty(const char* name, const char*& failed_op);

enum class access : std::uint8_t { read, read_write, write };

/// Opens an existing file without creating or truncating it, sharing read
/// and write with other processes; never becomes a controlling terminal.
int open_existing(const char* name, access a, handle& out);

/// Takes an exclusive advisory lock on an open file without waiting: 0, the
/// error, or lock_held_error when another process holds one. Others may still
/// read the file; only a second writer of this program is kept out.
int lock_exclusive(handle h);
extern const int lock_held_error;

/// The standard stream 0, 1 or 2, or no_handle when it is closed. A closed
/// one keeps its number taken, so that no file opened later can receive
/// console text.
handle standard_stream(int which);

device_kind device_of(handle h);

/// Reads up to n bytes: 0 with got = 0 at the end of the data, or an error.
/// An interrupted call is retried.
int read(handle h, char* dst, std::size_t n, std::size_t& got);

/// Writes up to n bytes in order (a stream) or at offset (a regular file);
/// put says how many went. Interrupted calls are retried; a call that moves
/// nothing is device_full_error.
int write(handle h, const char* p, std::size_t n, std::size_t& put);
int write_at(handle h, const char* p, std::size_t n, std::int64_t offset, std::size_t& put);

/// Writes all of [p, p + n) in order: 0 or the first error.
int write_all(handle h, const char* p, std::size_t n);

/// The size of an open file and whether it may be written (some write
/// permission bit set).
int size_of(handle h, std::int64_t& size, bool& writable);

/// Cuts an open file at length bytes.
int truncate(handle h, std::int64_t length);

int close(handle h);

/// The platform's description of an error number, in buf (NUL-terminated).
const char* describe(int error, char* buf, std::size_t size);

/// Rounding to nearest, every floating-point exception masked, subnormals
/// kept (no flush to zero). False when the environment cannot be had.
bool set_float_environment();

/// A reader that goes away, or a file grown past the process's size limit,
/// turns into a failed write that is reported like any other, instead of
/// ending the process unannounced.
void report_write_failures_as_errors();

/// Keeps the system from sleeping while the process runs; nothing where the
/// platform has no such request.
void keep_awake();

/// Asks for large pages over [p, p + size); only advice.
void advise_huge_pages(void* p, std::size_t size);

/// From now on an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C,
/// Ctrl-Break and closing the console) is only recorded: the run looks at
/// interrupt_received() between records and ends itself.
void catch_interrupts();

/// The signal number of the first interrupt recorded (Ctrl-C counts as
/// SIGINT's 2, Ctrl-Break and closing the console as SIGTERM's 15 and
/// SIGHUP's 1 where the platform has no such signals), 0 when none came.
int interrupt_received();

/// The working directory's path into out (NUL-terminated); 0 or the error.
int current_directory(char* out, std::size_t size);

/// Ends the process at once with status, flushing nothing. (The fuzz
/// targets' build returns to the fuzz driver instead: fuzz/run_return.h.)
[[noreturn]] void exit_process(int status);

}  // namespace nb::platform
