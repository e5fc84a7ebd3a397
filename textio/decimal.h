// textio/decimal.h: exact decimal rounding, the general path of every number
// written.
#pragma once

#include <bit>
#include <cstdint>

#include "config/target.h"

namespace nb {

/// Set in the reference build (CMake option NAVBLEND_REFERENCE_IO): every
/// number is converted by std::to_chars or std::from_chars alone, never by
/// the integer fast paths, so a run of it shows what the fast paths must give.
#ifdef NAVBLEND_REFERENCE_IO
inline constexpr bool reference_io = true;
#else
inline constexpr bool reference_io = false;
#endif

/// Whether v is written with a minus: its sign bit, except that a NaN an
/// invalid operation made shows the sign x86-64 gives it, on every machine.
/// Where that NaN comes out with the other sign, whatever later operations
/// do to its sign (a negation) they do on x86-64 too, so it flips here.
inline bool shows_minus(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const bool sign = (bits >> 63) != 0;
  if constexpr (invalid_nan_negative) return sign;
  return sign != ((bits & ~(std::uint64_t{1} << 63)) == invalid_nan_bits);
}

/// Powers of ten that fit an unsigned 64-bit integer: pow10_u64[k] = 10^k.
inline constexpr std::uint64_t pow10_u64[20] = {1ULL,
                                                10ULL,
                                                100ULL,
                                                1000ULL,
                                                10000ULL,
                                                100000ULL,
                                                1000000ULL,
                                                10000000ULL,
                                                100000000ULL,
                                                1000000000ULL,
                                                10000000000ULL,
                                                100000000000ULL,
                                                1000000000000ULL,
                                                10000000000000ULL,
                                                100000000000000ULL,
                                                1000000000000000ULL,
                                                10000000000000000ULL,
                                                100000000000000000ULL,
                                                1000000000000000000ULL,
                                                10000000000000000000ULL};

/// |v| for a finite nonzero v rounded to 16 significant digits (exact value,
/// ties to even): the digits, the first nonzero, and the power of ten of the
/// first one (1.5 gives "1500000000000000" and 0; a carry moves it: the
/// double below 1 gives "1000000000000000" and 0).
struct sig16 {
  char digits[16];
  int exp10;
};
sig16 round_sig16(double v);

/// |v| rounded to d decimals by the fixed-point rule, 16-digit cap included,
/// as a digit string without leading zeros (count 0 when it rounds to zero)
/// and the number of its digits that stand before the point (negative or
/// zero when the value is below 1: 0.0012 is "12" with point -2). Digits
/// past count, down to the d-th decimal, are zeros. Any finite v, any d >= 0.
struct decimal_digits {
  char digits[17];  // a carry can add a 17th: 9.99999995 at 7 decimals
  int count;
  int point;
};
decimal_digits round_fixed_exact(double v, int d);

}  // namespace nb
