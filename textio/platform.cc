// textio/platform.cc: what the operating-system seam builds on its own calls,
// the same on every platform.
#include "textio/platform.h"

#include <cstdint>

#include "config/target.h"

#if defined(NAVBLEND_X86_64)
#include <xmmintrin.h>
#endif

namespace nb::platform {

void set_processor_float_modes() {
#if defined(NAVBLEND_X86_64)
  // The SSE unit also has a denormal-operand mask and two flush-to-zero modes
  // that fenv does not reach; IEEE subnormals need both modes off.
  constexpr unsigned all_masks = 0x1F80, flush_to_zero = 0x8000, denormals_are_zero = 0x0040;
  const unsigned csr = _mm_getcsr();
  if ((csr & all_masks) != all_masks || (csr & (flush_to_zero | denormals_are_zero)) != 0)
    _mm_setcsr((csr | all_masks) & ~(flush_to_zero | denormals_are_zero));
#elif defined(NAVBLEND_AARCH64)
  // FPCR's FZ bit flushes subnormals to zero, its DN bit makes every NaN
  // result the default NaN and would lose a log's NaN and its sign.
  constexpr std::uint64_t flush_to_zero = std::uint64_t{1} << 24;
  constexpr std::uint64_t default_nan = std::uint64_t{1} << 25;
  std::uint64_t fpcr;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  if ((fpcr & (flush_to_zero | default_nan)) != 0)
    asm volatile("msr fpcr, %0" : : "r"(fpcr & ~(flush_to_zero | default_nan)));
#endif
}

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
