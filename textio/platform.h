// textio/platform.h: every call of the program to its operating system.
//
// One implementation file per platform (platform_posix.cc, platform_win32.cc)
// defines these; nothing else includes a system header. Calls that can fail
// return 0 or the platform's own error number (errno, GetLastError), which
// describe() turns into the platform's words for error reports.
#pragma once

#include <atomic>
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
  const char* create;           // creating an empty file at the open
  const char* open;             // opening an existing file
  const char* close;            // closing it
  const char* read;             // a block read
  const char* write;            // a block write
  const char* truncate;         // cutting a file at the end of the run
  const char* query;            // asking an open file for its size and access
  const char* sync;             // making a new result file durable before it replaces the old
  const char* rename;           // putting it in place of the old one
  const char* link;             // reading where a symbolic link leads
  const char* owner;            // giving a new result file the old one's owner and group
  const char* mode;             // and its permission bits
  const char* list_attributes;  // listing the old file's extended attributes
  const char* get_attribute;    // reading one of them
  const char* set_attribute;    // giving it to the new file
};
extern const operation_names op;

/// The platform error number for a lack of memory, and for a device that
/// takes no more bytes.
extern const int no_memory_error;
extern const int device_full_error;

/// The platform error number for a path longer than the program builds,
/// and for a name that is taken already.
extern const int name_too_long_error;
extern const int exists_error;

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
  bool writable = true;    // some write permission bit is set (not marked read-only)
  bool fifo = false;       // a FIFO: its bytes can be read once only
  std::int64_t size = -1;  // bytes of a regular file (-1: not known)
  file_id id;
  std::uint32_t mode = 0;               // POSIX permission bits (0 where the platform has none)
  std::int64_t owner = -1, group = -1;  // POSIX owner and group (-1: none)
  std::int64_t links = 1;               // names (hard links) the file has
};

/// Looks a name up: 0 with info filled (exists false for a name that does
/// not exist), or the error of a lookup that failed otherwise.
int query_name(const char* name, file_info& info);

/// Makes the named directory the working directory of the process: names
/// that are not absolute are taken from there from now on. 0 or the error.
int change_directory(const char* name);

/// The identity of an open file (known false when the platform cannot tell).
file_id identity_of(handle h);

/// Longest path the program builds from a name (a link's target, a new
/// file beside it).
inline constexpr std::size_t max_path = 1024;

/// Where `name` leads: the name itself, or, when it is a symbolic link, the
/// path its links lead to, followed one by one (the last one may not exist
/// yet). Into out (NUL-terminated); 0 or the error (a loop of links, a path
/// too long). Windows: the name itself.
int link_target(const char* name, char* out, std::size_t size);

/// Why a new file renamed over the regular file `target` (info: what
/// query_name said of it) would lose what the old one carries, or keep::none.
/// Asked without making or changing anything.
enum class keep : std::uint8_t {
  none,    // a rename loses nothing
  links,   // the file has other names (hard links), which would keep the old one
  owner,   // its owner or group is one the run cannot give a new file
  folder,  // its folder takes no new file from this run
  sticky,  // its folder has the sticky bit and another user's file: the rename is refused
};
keep rename_would_lose(const char* target, const file_info& info);

/// Creates the file `name`, which must not exist (never truncating or
/// following anything), open for reading and writing and held (see
/// remove_unheld) until it is closed. With like, the file at like_name: its
/// owner and group where they differ from the new file's, its extended
/// attributes (POSIX ACLs among them) and its permission bits; else 0664
/// less the umask. 0, or the error with failed naming the step that failed
/// (op.create, op.owner, ...); a failure leaves no file.
int create_new(const char* name, const file_info* like, const char* like_name, handle& out,
               const char*& failed);

/// Removes the file `name` unless a process holds it (a new file that
/// create_new made and has not closed): 0 when it was removed, else why not
/// (lock_held_error while it is held).
int remove_unheld(const char* name);

/// Makes the names in the folder dir ("" for the working one) durable: a
/// rename done before it survives a power cut. 0 also where the file system
/// or the platform has no such request; else the error, with failed naming
/// the step (op.open, op.sync).
int sync_folder(const char* dir, const char*& failed);

/// Makes what was written to h durable before the file replaces another.
int sync_file(handle h);

/// Starts writing bytes [offset, offset + length) of h to the disk and
/// returns without waiting for them, so that a later sync_file waits only
/// for what is still on its way. Only a request: 0 where the platform has
/// none (Windows) or turns it down, and 0 for a passing shortage that
/// leaves the bytes waiting for sync_file. Otherwise the error of bytes the
/// start lost, which is sync_file's to report when it comes (it takes the
/// same meaning as sync_file's own errors); a failure met later, on the way
/// to the disk, sync_file reports by itself.
int start_writeback(handle h, std::int64_t offset, std::int64_t length);

/// Puts the closed file `from` in place of `to` in one step: whoever opens
/// `to` gets the old file or the new one, never a mix. On Windows the old
/// file's security and attributes go to the new one.
int replace_file(const char* from, const char* to);

/// Gives the file `existing` the further name `name`, which must not exist
/// (a hard link); 0 or the error.
int link_file(const char* existing, const char* name);

/// Removes a file; 0 or the error.
int remove_file(const char* name);

/// Calls fn with the name of each entry of the folder dir ("" for the
/// working one), "." and ".." left out. 0 or the error of listing it.
int list_folder(const char* dir, void (*fn)(void* ctx, const char* name), void* ctx);

/// This process's id.
std::int64_t process_id();

enum class access : std::uint8_t { read, read_write, write };

/// Opens an existing file without creating or truncating it, sharing read
/// and write with other processes; never becomes a controlling terminal.
int open_existing(const char* name, access a, handle& out);

/// Takes the guard of the folder dir ("" for the working one) without
/// waiting: one run of the program per folder, whatever happens to the files
/// in it. 0 with out holding the guard until it is closed (or the process
/// ends), lock_held_error when another process holds it, or another error
/// (a file system without locks). Readers of the folder's files are never
/// kept out. On Windows the guard is the file .navblend.lock in the folder,
/// opened without sharing and gone when closed.
int lock_folder(const char* dir, handle& out);
extern const int lock_held_error;

/// Whether a new file can be made in the folder dir ("" for the working
/// one), as far as the platform tells without making one: 0 or the error.
int folder_writable(const char* dir);

/// The standard stream 0, 1 or 2, or no_handle when it is closed. A closed
/// one keeps its number taken, so that no file opened later can receive
/// console text.
handle standard_stream(int which);

device_kind device_of(handle h);

/// Reads up to n bytes: 0 with got = 0 at the end of the data, or an error.
/// An interrupted call is retried.
int read(handle h, char* dst, std::size_t n, std::size_t& got);

/// Writes up to n bytes where the stream or file stands, in order; put says
/// how many went. Interrupted calls are retried; a call that moves nothing
/// is device_full_error.
int write(handle h, const char* p, std::size_t n, std::size_t& put);

/// Opens a stream (a FIFO) for writing without waiting for a reader, and
/// closes it again: a reader that waits at it sees the end of the data
/// instead of waiting for ever. 0 also when no reader is there (nothing to
/// end), else the error of the open.
int release_stream(const char* name);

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

/// The processor's own floating-point modes that the C library does not
/// reach, set as set_float_environment needs them: on x86-64 the SSE unit's
/// six exception masks on and its two flush-to-zero modes off; on arm64
/// flush-to-zero and default-NaN off. Both platform files call it.
void set_processor_float_modes();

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
/// interrupt_received() between records and ends itself. A signal that was
/// ignored when the process started (nohup, a background job) stays ignored.
void catch_interrupts();

/// The signal number of the first interrupt recorded, 0 while none came.
/// Set only by the platform file's handler (a signal handler, or the
/// console's handler on a thread of its own): lock-free, so a handler may
/// set it, and visible here so that the check between records is one load.
extern std::atomic<int> interrupt_signal;
static_assert(std::atomic<int>::is_always_lock_free);

/// The numbers of the interrupts' signals, as POSIX systems give them; a
/// platform without such signals records its console's events as these.
inline constexpr int signal_hangup = 1;
inline constexpr int signal_interrupt = 2;
inline constexpr int signal_terminate = 15;

/// "SIGHUP", "SIGINT" or "SIGTERM" for an interrupt's signal number.
constexpr const char* signal_name(int signal) {
  return signal == signal_interrupt ? "SIGINT" : signal == signal_terminate ? "SIGTERM" : "SIGHUP";
}

/// The signal number of the first interrupt recorded (Ctrl-C counts as
/// SIGINT's 2, Ctrl-Break and closing the console as SIGTERM's 15 and
/// SIGHUP's 1 where the platform has no such signals), 0 when none came.
/// Relaxed: the flag carries no other data, and the next check sees it.
inline int interrupt_received() { return interrupt_signal.load(std::memory_order_relaxed); }

/// The working directory's path into out (NUL-terminated); 0 or the error.
int current_directory(char* out, std::size_t size);

/// Ends the process at once with status, flushing nothing. (The fuzz
/// targets' build returns to the fuzz driver instead: fuzz/run_return.h.)
[[noreturn]] void exit_process(int status);

}  // namespace nb::platform
