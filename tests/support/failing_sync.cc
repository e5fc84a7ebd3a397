// tests/support/failing_sync.cc: a library that whole-run tests preload
// into the program (Linux) so that the syncs of chosen files fail with EIO,
// as they fail when the disk lost the file's blocks on their way out:
//
//   NAVBLEND_FAILING_FSYNC=PREFIX[:PREFIX...]      fsync and fdatasync
//   NAVBLEND_FAILING_WRITEBACK=PREFIX[:PREFIX...]  sync_file_range
//
// fail for a descriptor whose file name (the last part of its path) starts
// with one of the prefixes; every other call goes on to the C library.
//
// It also follows every call of the result path: each call below on a file
// whose name starts with a prefix of NAVBLEND_FAIL_NAMES, or on a folder,
//
//   NAVBLEND_FAIL_TRACE=FILE   appends "CALL file" or "CALL folder" to FILE
//   NAVBLEND_FAIL_AT=K         makes the K-th of them fail with EIO
//                              (ENOLCK for flock)
//
// C calls only: the library is loaded into builds of either C++ library.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the file open at fd is named by the variable's list.
bool chosen(const char* variable, int fd) {
  const char* list = std::getenv(variable);
  if (list == nullptr || *list == '\0') return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  const char* leaf = slash == nullptr ? path : slash + 1;
  for (const char* p = list;;) {
    const char* end = std::strchr(p, ':');
    const std::size_t size = end == nullptr ? std::strlen(p) : static_cast<std::size_t>(end - p);
    if (size > 0 && std::strncmp(leaf, p, size) == 0) return true;
    if (end == nullptr) return false;
    p = end + 1;
  }
}

// The last part of a path.
const char* leaf_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

bool on_the_list(const char* list, const char* leaf) {
  if (list == nullptr || *list == '\0') return false;
  for (const char* p = list;;) {
    const char* end = std::strchr(p, ':');
    const std::size_t size = end == nullptr ? std::strlen(p) : static_cast<std::size_t>(end - p);
    if (size > 0 && std::strncmp(leaf, p, size) == 0) return true;
    if (end == nullptr) return false;
    p = end + 1;
  }
}

// Whether a call on path (a folder: is_folder) is one of the result path's,
// and, when it is, whether it is the one that must fail. Traced through
// system calls of its own, which nothing here intercepts.
bool fails(const char* call, const char* path, bool is_folder) {
  static int seen = 0;
  if (std::getenv("NAVBLEND_FAIL_NAMES") == nullptr) return false;
  if (!is_folder && !on_the_list(std::getenv("NAVBLEND_FAIL_NAMES"), leaf_of(path))) return false;
  ++seen;
  if (const char* trace = std::getenv("NAVBLEND_FAIL_TRACE")) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %s\n", call, is_folder ? "folder" : "file");
    const long fd =
        ::syscall(SYS_openat, AT_FDCWD, trace, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)::syscall(SYS_write, fd, line, n);
      ::syscall(SYS_close, fd);
    }
  }
  const char* at = std::getenv("NAVBLEND_FAIL_AT");
  return at != nullptr && std::atoi(at) == seen;
}

// The same for a call on an open descriptor.
bool fd_fails(const char* call, int fd) {
  if (std::getenv("NAVBLEND_FAIL_NAMES") == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const long n = ::syscall(SYS_readlinkat, AT_FDCWD, link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  struct stat st;
  const bool folder = ::syscall(SYS_fstat, fd, &st) == 0 && S_ISDIR(st.st_mode);
  return fails(call, path, folder);
}

// The C library's own call (looked up each time: a static would need the
// C++ runtime's guard).
template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// A call that fails: -1 with errno.
int fail_with(int code) {
  errno = code;
  return -1;
}

}  // namespace

extern "C" {

int fsync(int fd) {
  if (chosen("NAVBLEND_FAILING_FSYNC", fd) || fd_fails("fsync", fd)) return fail_with(EIO);
  return next<int (*)(int)>("fsync")(fd);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (fails("open", path, (flags & O_DIRECTORY) != 0)) return fail_with(EIO);
  return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int __open_2(const char* path, int flags) {
  if (fails("open", path, (flags & O_DIRECTORY) != 0)) return fail_with(EIO);
  return next<int (*)(const char*, int)>("__open_2")(path, flags);
}

int close(int fd) {
  if (fd_fails("close", fd)) {
    next<int (*)(int)>("close")(fd);
    return fail_with(EIO);
  }
  return next<int (*)(int)>("close")(fd);
}

ssize_t write(int fd, const void* p, size_t n) {
  if (fd_fails("write", fd)) return fail_with(EIO);
  return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, p, n);
}

int ftruncate(int fd, off_t length) {
  if (fd_fails("ftruncate", fd)) return fail_with(EIO);
  return next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int fstat(int fd, struct stat* st) {
  if (fd_fails("fstat", fd)) return fail_with(EIO);
  return next<int (*)(int, struct stat*)>("fstat")(fd, st);
}

int flock(int fd, int operation) {
  if (fd_fails("flock", fd)) return fail_with(ENOLCK);
  return next<int (*)(int, int)>("flock")(fd, operation);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (fd_fails("fchown", fd)) return fail_with(EIO);
  return next<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
  if (fd_fails("fchmod", fd)) return fail_with(EIO);
  return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  if (fd_fails("fsetxattr", fd)) return fail_with(EIO);
  return next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value,
                                                                                size, flags);
}

ssize_t listxattr(const char* path, char* list, size_t size) {
  if (fails("listxattr", path, false)) return fail_with(EIO);
  return next<ssize_t (*)(const char*, char*, size_t)>("listxattr")(path, list, size);
}

ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
  if (fails("getxattr", path, false)) return fail_with(EIO);
  return next<ssize_t (*)(const char*, const char*, void*, size_t)>("getxattr")(path, name, value,
                                                                                size);
}

ssize_t readlink(const char* path, char* buf, size_t size) {
  if (fails("readlink", path, false)) return fail_with(EIO);
  return next<ssize_t (*)(const char*, char*, size_t)>("readlink")(path, buf, size);
}

int rename(const char* from, const char* to) {
  if (fails("rename", from, false)) return fail_with(EIO);
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int link(const char* existing, const char* name) {
  if (fails("link", name, false)) return fail_with(EIO);
  return next<int (*)(const char*, const char*)>("link")(existing, name);
}

int unlink(const char* path) {
  if (fails("unlink", path, false)) return fail_with(EIO);
  return next<int (*)(const char*)>("unlink")(path);
}

int fdatasync(int fd) {
  if (chosen("NAVBLEND_FAILING_FSYNC", fd)) return fail_with(EIO);
  return next<int (*)(int)>("fdatasync")(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  if (chosen("NAVBLEND_FAILING_WRITEBACK", fd) || fd_fails("sync_file_range", fd))
    return fail_with(EIO);
  return next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range")(fd, offset, count,
                                                                               flags);
}

}  // extern "C"
