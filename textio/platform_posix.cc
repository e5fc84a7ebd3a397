// textio/platform_posix.cc: the operating-system calls on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cstring>
#include <initializer_list>

#include "textio/platform.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace nb::platform {

const operation_names op = {"open", "open", "close", "read", "write", "ftruncate", "fstat"};
const int no_memory_error = ENOMEM;
const int device_full_error = ENOSPC;
const int lock_held_error = EWOULDBLOCK;

namespace {

// Arithmetic is double throughout, never a wider intermediate.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double");

int fd_of(handle h) { return static_cast<int>(h); }

file_id id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

volatile sig_atomic_t interrupt_signal = 0;

extern "C" void note_interrupt(int signal) {
  if (interrupt_signal == 0) interrupt_signal = signal;
}

}  // namespace

int query_name(const char* name, file_info& info) {
  info = {};
  struct stat st;
  if (::stat(name, &st) != 0) return errno == ENOENT ? 0 : errno;
  info.exists = true;
  info.directory = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.writable = (st.st_mode & 0222) != 0;
  info.id = id_of(st);
  return 0;
}

file_id identity_of(handle h) {
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0) return {};
  return id_of(st);
}

int create_empty(const char* name, const char*& failed_op) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0664);
  if (fd < 0) {
    failed_op = op.create;
    return errno;
  }
  if (::close(fd) != 0) {
    failed_op = op.close;
    return errno;
  }
  return 0;
}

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
    if (errno != EINTR || interrupt_signal != 0) return errno;
  }
}

int lock_exclusive(handle h) {
  for (;;) {
    if (::flock(fd_of(h), LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno == EAGAIN ? lock_held_error : errno;
  }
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
    if (errno != EINTR || interrupt_signal != 0) return errno;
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
    if (errno != EINTR || interrupt_signal != 0) return errno;
  }
}

int write_at(handle h, const char* p, std::size_t n, std::int64_t offset, std::size_t& put) {
  for (;;) {
    const ssize_t k = ::pwrite(fd_of(h), p, n, static_cast<off_t>(offset));
    if (k > 0) {
      put = static_cast<std::size_t>(k);
      return 0;
    }
    put = 0;
    if (k == 0) return device_full_error;
    if (errno != EINTR || interrupt_signal != 0) return errno;
  }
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
#if defined(__x86_64__)
  // The SSE unit also has a denormal-operand mask and two flush-to-zero modes
  // that fenv does not reach; IEEE subnormals need both modes off.
  constexpr unsigned all_masks = 0x1F80, flush_to_zero = 0x8000, denormals_are_zero = 0x0040;
  const unsigned csr = _mm_getcsr();
  if ((csr & all_masks) != all_masks || (csr & (flush_to_zero | denormals_are_zero)) != 0)
    _mm_setcsr((csr | all_masks) & ~(flush_to_zero | denormals_are_zero));
#endif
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
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

int interrupt_received() { return interrupt_signal; }

int current_directory(char* out, std::size_t size) {
  return ::getcwd(out, size) != nullptr ? 0 : errno;
}

// A fuzzing build ends its runs in fuzz/run_return.cc, which hands each
// back to the fuzz driver.
#ifndef NAVBLEND_FUZZ_RUNS
void exit_process(int status) { ::_exit(status); }
#endif

}  // namespace nb::platform
