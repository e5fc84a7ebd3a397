// textio/platform_win32.cc: the operating-system calls on Windows.
//
// Names reach the file system through the ANSI ("A") entry points: a name
// is the bytes the dialogue holds, and Windows reads them in the process's
// ANSI code page, the one a dialogue written on that machine is in. Every
// call that takes a name uses the same code page, so a name that one call
// finds, the next one finds too.
#include "textio/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: these CRT headers do not depend on it, but it must not
// see their macros.
#include <fcntl.h>
#include <float.h>
#include <io.h>

#include <atomic>
#include <cstring>
#include <string_view>

namespace nb::platform {

// The Windows names of each step, as its error reports show them. The cut
// moves the end of the file to the file pointer, which it sets first.
const operation_names op = {"CreateFile",
                            "CreateFile",
                            "CloseHandle",
                            "ReadFile",
                            "WriteFile",
                            "SetFilePointer",
                            "GetFileInformationByHandle",
                            "FlushFileBuffers",
                            "ReplaceFile",
                            "CreateFile",
                            "SetSecurityInfo",
                            "SetFileAttributes",
                            "GetFileAttributes",
                            "GetFileAttributes",
                            "SetFileAttributes"};
const int no_memory_error = ERROR_NOT_ENOUGH_MEMORY;
const int device_full_error = ERROR_DISK_FULL;
const int exists_error = ERROR_FILE_EXISTS;
const int name_too_long_error = ERROR_FILENAME_EXCED_RANGE;
const int lock_held_error = ERROR_SHARING_VIOLATION;

namespace {

// Arithmetic is double throughout, never a wider intermediate.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double");

HANDLE win(handle h) { return reinterpret_cast<HANDLE>(h); }
handle ours(HANDLE h) { return reinterpret_cast<handle>(h); }

int last_error() { return static_cast<int>(::GetLastError()); }

// One call moves at most this much: ReadFile and WriteFile count in DWORDs.
constexpr std::size_t max_transfer = std::size_t{1} << 30;
DWORD transfer_size(std::size_t n) {
  return static_cast<DWORD>(n < max_transfer ? n : max_transfer);
}

file_id id_of(const BY_HANDLE_FILE_INFORMATION& fi) {
  return {fi.dwVolumeSerialNumber,
          (std::uint64_t{fi.nFileIndexHigh} << 32) | std::uint64_t{fi.nFileIndexLow}, true};
}

// Names that cannot denote a file here: a missing file or folder, or a
// name the file system cannot hold (a '?' or '*' in it), which no file has.
bool names_nothing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME;
}

// Read and write sharing: another process may read a file while the run
// has it open, and may write it too, as on POSIX; navblend's own second run
// is kept out by lock_folder, not by the share mode. Existing files are
// opened sharing deletion as well, so that no handle of a run holds a name
// that a rename (this run's or another program's) wants to replace.
constexpr DWORD share_read_write = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Lets CreateFile open a folder too, so that the caller can tell it is one
// (POSIX opens a directory for reading and fstat says so); for a file it
// changes nothing unless the process enabled the backup privilege.
constexpr DWORD open_flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;

BOOL WINAPI note_interrupt(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = signal_interrupt;
      break;
    case CTRL_BREAK_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = signal_terminate;
      break;
    case CTRL_CLOSE_EVENT:
      signal = signal_hangup;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  interrupt_signal.compare_exchange_strong(none, signal);
  // After a close, logoff or shutdown the system ends the process as soon
  // as this handler returns. Waiting here gives the run the few seconds the
  // system allows to notice the interrupt, cut its files and exit itself.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

// The console's handler runs on a thread of its own: the flag is an atomic
// for that as much as for the check between records.
std::atomic<int> interrupt_signal{0};

int query_name(const char* name, file_info& info) {
  info = {};
  const DWORD attributes = ::GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return names_nothing(error) ? 0 : static_cast<int>(error);
  }
  info.exists = true;
  info.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  // The identity and the kind need a handle. Asking for no access at all
  // opens even a file that another process holds without sharing.
  const HANDLE h = ::CreateFileA(name, 0, share_read_write | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, open_flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    info.regular = !info.directory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
    return 0;
  }
  info.regular = !info.directory && ::GetFileType(h) == FILE_TYPE_DISK;
  LARGE_INTEGER bytes;
  if (info.regular && ::GetFileSizeEx(h, &bytes)) info.size = bytes.QuadPart;
  info.id = identity_of(ours(h));
  BY_HANDLE_FILE_INFORMATION fi;
  if (::GetFileInformationByHandle(h, &fi)) info.links = fi.nNumberOfLinks;
  ::CloseHandle(h);
  return 0;
}

file_id identity_of(handle h) {
  BY_HANDLE_FILE_INFORMATION fi;
  if (!::GetFileInformationByHandle(win(h), &fi)) return {};
  return id_of(fi);
}

int link_target(const char* name, char* out, std::size_t size) {
  // Links are rare on Windows and MoveFileEx replaces the one it is given;
  // the name is where the file goes.
  const std::size_t n = std::strlen(name);
  if (n + 1 > size) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(out, name, n + 1);
  return 0;
}

keep rename_would_lose(const char*, const file_info& info) {
  // ReplaceFile keeps the old file's security and attributes; only another
  // name of the file would be left with the old bytes.
  return info.links > 1 ? keep::links : keep::none;
}

int create_new(const char* name, const file_info*, const char*, handle& out, const char*& failed) {
  failed = op.create;
  // The old file was writable (a read-only one is never replaced), so its
  // attributes are the ordinary ones a new file gets. Without delete
  // sharing: while the run holds it, no sweep can remove it.
  const HANDLE h = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share_read_write, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  out = ours(h);
  return 0;
}

int remove_unheld(const char* name) {
  // A file held open without delete sharing cannot be deleted.
  return ::DeleteFileA(name) ? 0 : last_error();
}

// NTFS journals its names; a folder handle cannot be flushed without
// privileges the run does not ask for.
int sync_folder(const char*, const char*&) { return 0; }

int sync_file(handle h) { return ::FlushFileBuffers(win(h)) ? 0 : last_error(); }

// Windows has no request to start a file's writing without waiting for it;
// FlushFileBuffers at the end does it all.
int start_writeback(handle, std::int64_t, std::int64_t) { return 0; }

int replace_file(const char* from, const char* to) {
  // A file that another process holds open cannot be replaced here, even
  // with delete sharing: a copy or a viewer is given a few seconds to close
  // it before the rename counts as failed (and the old file stays).
  // ReplaceFile gives the new file the old one's ACL and attributes; with no
  // old file there is nothing to keep, and MoveFileEx puts it in place.
  for (int attempt = 0;; ++attempt) {
    const bool old_there = ::GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES;
    if (old_there ? ::ReplaceFileA(to, from, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                   nullptr) != 0
                  : ::MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0)
      return 0;
    const int error = last_error();
    // Where ReplaceFile itself is refused (a file system or a host that
    // does not carry it out, as wine answers ERROR_DIRECTORY), the new file
    // still takes the name, as a rename over the old one.
    if (old_there && error == ERROR_DIRECTORY)
      return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
                 ? 0
                 : last_error();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
         error != ERROR_UNABLE_TO_REMOVE_REPLACED) ||
        attempt == 50)
      return error;
    ::Sleep(100);
  }
}

int link_file(const char* existing, const char* name) {
  return ::CreateHardLinkA(name, existing, nullptr) ? 0 : last_error();
}

int remove_file(const char* name) { return ::DeleteFileA(name) ? 0 : last_error(); }

int list_folder(const char* dir, void (*fn)(void* ctx, const char* name), void* ctx) {
  char pattern[max_path];
  const std::size_t n = std::strlen(dir);
  if (n + 3 > sizeof pattern) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(pattern, dir, n);
  std::memcpy(pattern + n, n == 0 ? "*" : "\\*", n == 0 ? 2 : 3);
  WIN32_FIND_DATAA found;
  const HANDLE h = ::FindFirstFileA(pattern, &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
  }
  do {
    const std::string_view name = found.cFileName;
    if (name != "." && name != "..") fn(ctx, found.cFileName);
  } while (::FindNextFileA(h, &found));
  ::FindClose(h);
  return 0;
}

std::int64_t process_id() { return ::GetCurrentProcessId(); }

int change_directory(const char* name) { return ::SetCurrentDirectoryA(name) ? 0 : last_error(); }

int open_existing(const char* name, access a, handle& out) {
  const DWORD wanted = a == access::read    ? GENERIC_READ
                       : a == access::write ? GENERIC_WRITE
                                            : GENERIC_READ | GENERIC_WRITE;
  const HANDLE h = ::CreateFileA(name, wanted, share_read_write | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, open_flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  out = ours(h);
  return 0;
}

int lock_folder(const char* dir, handle& out) {
  // A file that no second opener may share, which the system removes when
  // its handle closes, however the process ends.
  static constexpr char leaf[] = ".navblend.lock";
  char name[max_path];
  const std::size_t n = std::strlen(dir);
  if (n + sizeof leaf + 1 > sizeof name) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(name, dir, n);
  std::size_t at = n;
  if (n > 0) name[at++] = '\\';
  std::memcpy(name + at, leaf, sizeof leaf);
  const HANDLE h =
      ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = last_error();
    return error == ERROR_SHARING_VIOLATION ? lock_held_error : error;
  }
  out = ours(h);
  return 0;
}

int folder_writable(const char* dir) {
  // Windows tells by folder attributes nothing about who may add files; the
  // merge's own attempt is the test.
  const DWORD attributes = ::GetFileAttributesA(*dir == '\0' ? "." : dir);
  return attributes == INVALID_FILE_ATTRIBUTES ? last_error() : 0;
}

handle standard_stream(int which) {
  static constexpr DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (which < 0 || which > 2) return no_handle;
  const HANDLE h = ::GetStdHandle(ids[which]);
  // No handle numbers are reused here: a file opened later never becomes a
  // standard stream, so a closed one needs no placeholder.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return no_handle;
  // The program writes through the handle, which translates nothing, and
  // ends its lines with CR LF itself. The C runtime's descriptor goes to
  // binary mode too, so that nothing written through it gains a second CR.
  ::_setmode(which, _O_BINARY);
  return ours(h);
}

device_kind device_of(handle h) {
  // FILE_TYPE_UNKNOWN is a failure only when it comes with an error.
  ::SetLastError(NO_ERROR);
  switch (::GetFileType(win(h))) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION fi;
      if (!::GetFileInformationByHandle(win(h), &fi)) return device_kind::regular;
      return (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? device_kind::directory
                                                                   : device_kind::regular;
    }
    case FILE_TYPE_PIPE:
      return device_kind::pipe;
    case FILE_TYPE_CHAR: {
      // The console, or a device such as NUL, which is no terminal.
      DWORD mode = 0;
      return ::GetConsoleMode(win(h), &mode) ? device_kind::terminal : device_kind::other;
    }
    default:
      return ::GetLastError() == NO_ERROR ? device_kind::other : device_kind::none;
  }
}

int read(handle h, char* dst, std::size_t n, std::size_t& got) {
  for (;;) {
    DWORD k = 0;
    // A successful call leaves the last error as it was: clear it, so that
    // an old ERROR_OPERATION_ABORTED cannot make the end of the data look
    // like a broken-off read.
    ::SetLastError(NO_ERROR);
    if (::ReadFile(win(h), dst, transfer_size(n), &k, nullptr)) {
      // A console read that Ctrl-C broke off returns nothing without being
      // the end of the input. Once the interrupt is recorded it is a failure,
      // which the run ends on, as POSIX does with EINTR; else it is retried.
      if (k == 0 && n > 0 && ::GetLastError() == ERROR_OPERATION_ABORTED) {
        if (interrupt_signal.load() != 0) return ERROR_OPERATION_ABORTED;
        continue;
      }
      got = k;
      return 0;
    }
    const DWORD error = ::GetLastError();
    // A pipe whose writer has gone, and a file read past its end, simply
    // have no more bytes.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
      got = 0;
      return 0;
    }
    if (error == ERROR_OPERATION_ABORTED && interrupt_signal.load() == 0) continue;
    return static_cast<int>(error);
  }
}

int write(handle h, const char* p, std::size_t n, std::size_t& put) {
  DWORD k = 0;
  put = 0;
  if (!::WriteFile(win(h), p, transfer_size(n), &k, nullptr)) return last_error();
  if (k == 0 && n > 0) return device_full_error;  // nothing moved: the device takes no more
  put = k;
  return 0;
}

// A named pipe's reader is its server, which sees the end of the data when
// its client goes; a run that never connected has nothing to end.
int release_stream(const char*) { return 0; }

int size_of(handle h, std::int64_t& size, bool& writable) {
  BY_HANDLE_FILE_INFORMATION fi;
  if (!::GetFileInformationByHandle(win(h), &fi)) return last_error();
  size = static_cast<std::int64_t>((std::uint64_t{fi.nFileSizeHigh} << 32) | fi.nFileSizeLow);
  writable = (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  return 0;
}

int truncate(handle h, std::int64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = length;
  if (!::SetFilePointerEx(win(h), at, nullptr, FILE_BEGIN)) return last_error();
  if (!::SetEndOfFile(win(h))) return last_error();
  return 0;
}

int close(handle h) { return ::CloseHandle(win(h)) ? 0 : last_error(); }

const char* describe(int error, char* buf, std::size_t size) {
  static constexpr char unknown[] = "Unknown error";
  if (size == 0) return unknown;
  // The user's own language, as every other program on the machine speaks.
  // MAX_WIDTH_MASK joins the lines of a long text.
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, static_cast<DWORD>(error), 0, buf, static_cast<DWORD>(size < 65536 ? size : 65536),
      nullptr);
  if (n == 0) return unknown;
  // The report must stay one line and goes on with " (operation, ...).":
  // any line break becomes a blank, and the text loses its trailing blanks,
  // line end and final period.
  std::size_t len = n < size ? n : size - 1;
  for (std::size_t k = 0; k < len; ++k)
    if (buf[k] == '\r' || buf[k] == '\n' || buf[k] == '\t') buf[k] = ' ';
  while (len > 0 && buf[len - 1] == ' ') --len;
  if (len > 0 && buf[len - 1] == '.') --len;
  while (len > 0 && buf[len - 1] == ' ') --len;
  buf[len] = '\0';
  return len > 0 ? buf : unknown;
}

bool set_float_environment() {
  // Round to nearest, every exception masked (invalid, denormal operand,
  // division by zero, overflow, underflow, inexact), subnormals kept: the
  // CRT sets the x87 and the SSE unit alike.
  unsigned int word = 0;
  if (::_controlfp_s(&word, _RC_NEAR | _MCW_EM | _DN_SAVE, _MCW_RC | _MCW_EM | _MCW_DN) != 0)
    return false;
#if defined(_M_IX86) || defined(__i386__)
  // Only the x87 has a precision field; 53 bits makes it round as double.
  if (::_controlfp_s(&word, _PC_53, _MCW_PC) != 0) return false;
#endif
  // The SSE unit's flush-to-zero and denormals-are-zero modes, which not
  // every runtime reaches through _DN_SAVE.
  set_processor_float_modes();
  if (::_controlfp_s(&word, 0, 0) != 0) return false;
  return (word & _MCW_RC) == _RC_NEAR && (word & _MCW_EM) == _MCW_EM;
}

void report_write_failures_as_errors() {
  // Windows sends no signal for a reader that went away (the write fails
  // with ERROR_NO_DATA) and has no file-size limit signal. What it does
  // have is a dialog box for a drive without its medium, which would hold
  // an unattended run for ever: the call fails instead.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void keep_awake() {
  // Holds until the process ends; the display may still turn off.
  ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

void advise_huge_pages(void*, std::size_t) {
  // Large pages need a privilege and memory reserved for them from the
  // start; advice after the fact does not exist here.
}

void catch_interrupts() { ::SetConsoleCtrlHandler(note_interrupt, TRUE); }

int current_directory(char* out, std::size_t size) {
  const DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(size), out);
  if (n == 0) return static_cast<int>(::GetLastError());
  return n < size ? 0 : ERROR_INSUFFICIENT_BUFFER;
}

void exit_process(int status) { ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace nb::platform
