// textio/platform_posix.cc: the operating-system calls on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "textio/platform.h"

namespace nb::platform {

const operation_names op = {"open",      "open",   "close",     "read",     "write",
                            "ftruncate", "fstat",  "fsync",     "rename",   "readlink",
                            "fchown",    "fchmod", "listxattr", "getxattr", "fsetxattr"};
const int no_memory_error = ENOMEM;
const int device_full_error = ENOSPC;
const int exists_error = EEXIST;
const int name_too_long_error = ENAMETOOLONG;
const int lock_held_error = EWOULDBLOCK;

namespace {

// Arithmetic is double throughout, never a wider intermediate.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double");

int fd_of(handle h) { return static_cast<int>(h); }

file_id id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// The first signal only: one that comes while the handler runs for another
// changes nothing. The exchange is lock-free, so safe in a handler.
extern "C" void note_interrupt(int signal) {
  int none = 0;
  interrupt_signal.compare_exchange_strong(none, signal);
}

}  // namespace

std::atomic<int> interrupt_signal{0};

int query_name(const char* name, file_info& info) {
  info = {};
  struct stat st;
  if (::stat(name, &st) != 0) return errno == ENOENT ? 0 : errno;
  info.exists = true;
  info.directory = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.writable = (st.st_mode & 0222) != 0;
  info.fifo = S_ISFIFO(st.st_mode);
  if (info.regular) info.size = st.st_size;
  info.id = id_of(st);
  info.mode = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = static_cast<std::int64_t>(st.st_nlink);
  return 0;
}

int change_directory(const char* name) { return ::chdir(name) == 0 ? 0 : errno; }

file_id identity_of(handle h) {
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0) return {};
  return id_of(st);
}

namespace {

// a + b into out, or false when it does not fit.
bool join_path(char* out, std::size_t size, std::string_view a, std::string_view b) {
  if (a.size() + b.size() + 1 > size) return false;
  std::memcpy(out, a.data(), a.size());
  std::memcpy(out + a.size(), b.data(), b.size());
  out[a.size() + b.size()] = '\0';
  return true;
}

}  // namespace

int link_target(const char* name, char* out, std::size_t size) {
  char at[max_path];
  if (!join_path(at, sizeof at, name, "")) return ENAMETOOLONG;
  // As many links as the system itself follows in one name.
  for (int hop = 0; hop < 40; ++hop) {
    char link[max_path];
    const ssize_t n = ::readlink(at, link, sizeof link - 1);
    // Not a link (or not there yet): the path ends here.
    if (n < 0) return join_path(out, size, at, "") ? 0 : ENAMETOOLONG;
    const std::string_view to(link, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) == sizeof link - 1) return ENAMETOOLONG;
    // A relative target is relative to the link's own folder.
    const std::string_view here(at);
    const std::size_t slash = here.rfind('/');
    char next[max_path];
    const bool fits = to.starts_with('/') || slash == std::string_view::npos
                          ? join_path(next, sizeof next, "", to)
                          : join_path(next, sizeof next, here.substr(0, slash + 1), to);
    if (!fits) return ENAMETOOLONG;
    std::memcpy(at, next, std::strlen(next) + 1);
  }
  return ELOOP;
}

namespace {

// The folder part of path ("." for none) into out, which holds max_path.
void folder_of(const char* path, char* out) {
  const std::string_view p = path;
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) {
    std::memcpy(out, ".", 2);
    return;
  }
  const std::size_t n = slash == 0 ? 1 : slash;  // "/x" lies in "/"
  std::memcpy(out, path, n);
  out[n] = '\0';
}

bool in_my_groups(gid_t g) {
  if (g == ::getegid()) return true;
  gid_t groups[256];
  const int n = ::getgroups(256, groups);
  for (int k = 0; k < n; ++k)
    if (groups[k] == g) return true;
  return false;
}

// Every extended attribute of the file at from onto fd: user attributes,
// POSIX ACLs (system.posix_acl_access is one), and the security labels the
// run may set. Kinds this run may not set (trusted, another label) are not
// the old file's to give; a file system without attributes has none.
int copy_attributes(const char* from, int fd, const char*& failed) {
  char names[8192];
  ssize_t n = ::listxattr(from, names, sizeof names);
  if (n < 0) {
    failed = op.list_attributes;
    return errno == ENOTSUP ? 0 : errno;
  }
  char value[65536];
  for (const char* name = names; name < names + n; name += std::strlen(name) + 1) {
    const ssize_t size = ::getxattr(from, name, value, sizeof value);
    if (size < 0) {
      failed = op.get_attribute;
      return errno;
    }
    if (::fsetxattr(fd, name, value, static_cast<std::size_t>(size), 0) == 0) continue;
    const bool ours_to_give = std::string_view(name).starts_with("user.") ||
                              std::string_view(name).starts_with("system.posix_acl_");
    if (!ours_to_give && (errno == EPERM || errno == ENOTSUP)) continue;
    failed = op.set_attribute;
    return errno;
  }
  return 0;
}

// What the old file carries, onto the new one: owner and group first
// (changing them may clear the set-id bits, which the mode then puts back),
// then the attributes (an ACL sets the group bits), then the mode.
int take_after(int fd, const file_info& like, const char* like_name, const char*& failed) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    failed = op.query;
    return errno;
  }
  if (like.owner >= 0 && like.group >= 0 &&
      (st.st_uid != static_cast<uid_t>(like.owner) ||
       st.st_gid != static_cast<gid_t>(like.group)) &&
      ::fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
    failed = op.owner;
    return errno;
  }
  if (int err = copy_attributes(like_name, fd, failed)) return err;
  if (::fchmod(fd, static_cast<mode_t>(like.mode)) != 0) {
    failed = op.mode;
    return errno;
  }
  return 0;
}

// Holds the new file at fd, made under name: 0, or -1 when a sweep of
// left-overs took the file between its making and this lock and removed
// the name (the caller makes the file again), or the error of a check.
int hold_new(int fd, const char* name) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return 0;  // no locks here: nobody else can take one either
  struct stat held, named;
  if (::fstat(fd, &held) != 0) return errno;
  if (::lstat(name, &named) != 0) return errno == ENOENT ? -1 : errno;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 0 : -1;
}

}  // namespace

keep rename_would_lose(const char* target, const file_info& info) {
  if (info.links > 1) return keep::links;
  const uid_t me = ::geteuid();
  char dir[max_path];
  folder_of(target, dir);
  struct stat folder;
  if (::stat(dir, &folder) != 0 || ::faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0)
    return keep::folder;
  // Only the file's or the folder's owner may rename over a file there.
  if (me != 0 && (folder.st_mode & S_ISVTX) != 0 && info.owner != me && folder.st_uid != me)
    return keep::sticky;
  if (me != 0 && (info.owner != me || !in_my_groups(static_cast<gid_t>(info.group))))
    return keep::owner;
  return keep::none;
}

int create_new(const char* name, const file_info* like, const char* like_name, handle& out,
               const char*& failed) {
  failed = op.create;
  int fd = -1;
  for (;;) {
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0664);
    if (fd < 0) return errno;
    const int held = hold_new(fd, name);
    if (held == 0) break;
    ::close(fd);
    if (held > 0) {
      failed = op.query;
      ::unlink(name);
      return held;
    }
  }
  if (like != nullptr) {
    if (const int err = take_after(fd, *like, like_name, failed)) {
      ::unlink(name);
      ::close(fd);
      return err;
    }
  }
  out = fd;
  return 0;
}

int remove_unheld(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno;
  int err = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    err = errno == EWOULDBLOCK ? lock_held_error : errno;
  else if (::unlink(name) != 0)
    err = errno;
  ::close(fd);
  return err;
}

namespace {

// Some file systems cannot sync at all; their files are as durable as they
// get.
int sync_outcome(int err) { return err == EINVAL || err == EROFS ? 0 : err; }

}  // namespace

int sync_file(handle h) {
  for (;;) {
    if (::fsync(fd_of(h)) == 0) return 0;
    if (errno != EINTR) return sync_outcome(errno);
  }
}

int start_writeback([[maybe_unused]] handle h, [[maybe_unused]] std::int64_t offset,
                    [[maybe_unused]] std::int64_t length) {
#if defined(__linux__)
  // A length of 0 would ask for everything to the end of the file.
  if (length <= 0) return 0;
  // Without a wait flag the request takes nothing from the file's record of
  // failures on the way to the disk: fsync still reports those, as it does
  // after the system's own writeback.
  if (::sync_file_range(fd_of(h), offset, length, SYNC_FILE_RANGE_WRITE) == 0) return 0;
  switch (errno) {
    // Not taken here (an old system, a filter, a file of another kind), or
    // a passing shortage: the bytes wait for fsync, which writes them.
    case ENOSYS:
    case EPERM:
    case ESPIPE:
    case EOPNOTSUPP:
    case ENOMEM:
    case EAGAIN:
    case EINTR:
      return 0;
    default:
      return sync_outcome(errno);
  }
#else
  return 0;
#endif
}

int replace_file(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

int link_file(const char* existing, const char* name) {
  return ::link(existing, name) == 0 ? 0 : errno;
}

int sync_folder(const char* dir, const char*& failed) {
  failed = op.open;
  const int fd = ::open(*dir == '\0' ? "." : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  failed = op.sync;
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // A folder some file systems will not sync (EBADF where a folder opened
    // for reading may not be): its names are as durable as they get.
    err = errno == EBADF ? 0 : sync_outcome(errno);
    break;
  }
  ::close(fd);
  return err;
}

int remove_file(const char* name) { return ::unlink(name) == 0 ? 0 : errno; }

int list_folder(const char* dir, void (*fn)(void* ctx, const char* name), void* ctx) {
  DIR* d = ::opendir(*dir == '\0' ? "." : dir);
  if (d == nullptr) return errno;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") fn(ctx, e->d_name);
  }
  ::closedir(d);
  return 0;
}

std::int64_t process_id() { return ::getpid(); }

int open_existing(const char* name, access a, handle& out) {
  const int mode = a == access::read ? O_RDONLY : a == access::write ? O_WRONLY : O_RDWR;
  for (;;) {
    // Opening a FIFO for writing waits for its reader; an interrupt ends the
    // wait.
    const int fd = ::open(name, mode | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      out = fd;
      return 0;
    }
    if (errno != EINTR || interrupt_received() != 0) return errno;
  }
}

int lock_folder(const char* dir, handle& out) {
  const int fd = ::open(*dir == '\0' ? "." : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      out = fd;
      return 0;
    }
    if (errno == EINTR) continue;
    const int err = errno == EAGAIN ? lock_held_error : errno;
    ::close(fd);
    return err;
  }
}

int folder_writable(const char* dir) {
  return ::access(*dir == '\0' ? "." : dir, W_OK | X_OK) == 0 ? 0 : errno;
}

handle standard_stream(int which) {
  if (::fcntl(which, F_GETFD) < 0 && errno == EBADF) {
    // Takes the lowest free descriptor, which is this one: the callers bind
    // the streams in descriptor order.
    ::open("/dev/null", O_RDWR);
    return no_handle;
  }
  return which;
}

device_kind device_of(handle h) {
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0) return device_kind::none;
  if (S_ISDIR(st.st_mode)) return device_kind::directory;
  if (S_ISREG(st.st_mode)) return device_kind::regular;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return device_kind::pipe;
  if (::isatty(fd_of(h))) return device_kind::terminal;
  return device_kind::other;
}

int read(handle h, char* dst, std::size_t n, std::size_t& got) {
  for (;;) {
    const ssize_t k = ::read(fd_of(h), dst, n);
    if (k >= 0) {
      got = static_cast<std::size_t>(k);
      return 0;
    }
    if (errno != EINTR || interrupt_received() != 0) return errno;
  }
}

int write(handle h, const char* p, std::size_t n, std::size_t& put) {
  for (;;) {
    const ssize_t k = ::write(fd_of(h), p, n);
    if (k > 0) {
      put = static_cast<std::size_t>(k);
      return 0;
    }
    put = 0;
    if (k == 0) return device_full_error;  // nothing moved: the device takes no more
    if (errno != EINTR || interrupt_received() != 0) return errno;
  }
}

int release_stream(const char* name) {
  // Without O_NONBLOCK the open would wait for a reader that may never come;
  // with it, no reader is ENXIO at once.
  const int fd = ::open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENXIO ? 0 : errno;
  return ::close(fd) == 0 ? 0 : errno;
}

int size_of(handle h, std::int64_t& size, bool& writable) {
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0) return errno;
  size = st.st_size;
  writable = (st.st_mode & 0222) != 0;
  return 0;
}

int truncate(handle h, std::int64_t length) {
  return ::ftruncate(fd_of(h), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int close(handle h) { return ::close(fd_of(h)) == 0 ? 0 : errno; }

namespace {

// glibc gives the GNU strerror_r under g++; these two overloads take either
// form.
[[maybe_unused]] const char* pick_description(int result, const char* buf) {
  return result == 0 ? buf : "Unknown error";
}
[[maybe_unused]] const char* pick_description(const char* result, const char*) { return result; }

}  // namespace

const char* describe(int error, char* buf, std::size_t size) {
  return pick_description(strerror_r(error, buf, size), buf);
}

bool set_float_environment() {
  if (fegetround() != FE_TONEAREST) fesetround(FE_TONEAREST);
#if defined(__GLIBC__)
  if (fegetexcept() != 0) fedisableexcept(FE_ALL_EXCEPT);
#endif
  set_processor_float_modes();
#if defined(__GLIBC__)
  if (fegetexcept() != 0) return false;
#endif
  return fegetround() == FE_TONEAREST;
}

void report_write_failures_as_errors() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void keep_awake() {}

void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  // A run writes every page of its context, so with small pages the first
  // touches cost thousands of page faults; huge pages over the block's
  // aligned interior (where the system grants them on request) leave a
  // handful.
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(huge - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void catch_interrupts() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_interrupt;
  sigemptyset(&sa.sa_mask);
  // Without SA_RESTART: a read or write waiting on a pipe returns, so the
  // run sees the interrupt at once.
  sa.sa_flags = 0;
  static_assert(SIGINT == signal_interrupt && SIGTERM == signal_terminate &&
                SIGHUP == signal_hangup);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    // Ignored from the start (nohup, a background job of a shell without
    // job control): whoever started the run wants it to go on.
    struct sigaction was;
    if (::sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &sa, nullptr);
  }
}

int current_directory(char* out, std::size_t size) {
  return ::getcwd(out, size) != nullptr ? 0 : errno;
}

// A fuzzing build ends its runs in fuzz/run_return.cc, which hands each
// back to the fuzz driver.
#ifndef NAVBLEND_FUZZ_RUNS
void exit_process(int status) { ::_exit(status); }
#endif

}  // namespace nb::platform
