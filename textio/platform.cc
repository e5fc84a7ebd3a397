// textio/platform.cc: what the operating-system seam builds on its own calls,
// the same on every platform.
#include "textio/platform.h"

namespace nb::platform {

int write_all(handle h, const char* p, std::size_t n) {
  while (n > 0) {
    std::size_t put = 0;
    if (const int err = write(h, p, n, put)) return err;
    p += put;
    n -= put;
  }
  return 0;
}

}  // namespace nb::platform
