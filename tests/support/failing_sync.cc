// tests/support/failing_sync.cc: a library that whole-run tests preload
// into the program (Linux) so that the syncs of chosen files fail with EIO,
// as they fail when the disk lost the file's blocks on their way out:
//
//   NAVBLEND_FAILING_FSYNC=PREFIX[:PREFIX...]      fsync and fdatasync
//   NAVBLEND_FAILING_WRITEBACK=PREFIX[:PREFIX...]  sync_file_range
//
// fail for a descriptor whose file name (the last part of its path) starts
// with one of the prefixes; every other call goes on to the C library.
// C calls only: the library is loaded into builds of either C++ library.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// The C library's own call (looked up each time: a static would need the
// C++ runtime's guard).
template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  if (chosen("NAVBLEND_FAILING_FSYNC", fd)) {
    errno = EIO;
    return -1;
  }
  return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  if (chosen("NAVBLEND_FAILING_FSYNC", fd)) {
    errno = EIO;
    return -1;
  }
  return next<int (*)(int)>("fdatasync")(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  if (chosen("NAVBLEND_FAILING_WRITEBACK", fd)) {
    errno = EIO;
    return -1;
  }
  return next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range")(fd, offset, count,
                                                                               flags);
}

}  // extern "C"
