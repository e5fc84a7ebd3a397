// textio/decimal_in.cc: m x 10^q to the nearest double by exact big-integer
// arithmetic: the value as a fraction num / den, scaled by a power of two so
// that the quotient holds the 53 bits of the result, then one rounding.
#include "textio/decimal_in.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace nb {

namespace {

// Below this m x 10^q < 2^64 x 10^-344 < 2^-1075 rounds to 0 for every m;
// above the other m x 10^q >= 10^310 is past the largest double.
constexpr std::int64_t min_q = -343;
constexpr std::int64_t max_q = 309;

// The largest number met: den = 10^343 (1140 bits) doubled once for the
// rounding, or num = m x 2^1074 (1138 bits).
constexpr std::size_t max_limbs = 48;

// A nonnegative integer in 32-bit limbs, least significant first. 32-bit
// limbs keep every product inside 64 bits without a wider type.
struct big {
  std::uint32_t limb[max_limbs] = {};
  std::size_t n = 0;  // limbs in use; the top one is nonzero

  explicit big(std::uint64_t v) {
    for (; v != 0; v >>= 32) limb[n++] = static_cast<std::uint32_t>(v);
  }

  void trim() {
    while (n > 0 && limb[n - 1] == 0) --n;
  }

  void multiply(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t t = std::uint64_t{limb[i]} * f + carry;
      limb[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) {
      assert(n < max_limbs && "big: a product past its room");
      limb[n++] = static_cast<std::uint32_t>(carry);
    }
  }

  void multiply_pow10(std::int64_t p) {
    for (; p >= 9; p -= 9) multiply(1000000000u);
    static constexpr std::uint32_t small[] = {1,      10,      100,      1000,     10000,
                                              100000, 1000000, 10000000, 100000000};
    multiply(small[p]);
  }

  void shift_left(std::int64_t bits) {
    if (n == 0 || bits == 0) return;
    const auto words = static_cast<std::size_t>(bits / 32);
    const auto rest = static_cast<unsigned>(bits % 32);
    assert(n + words + 1 <= max_limbs && "big: a shift past its room");
    limb[n + words] = 0;
    for (std::size_t i = n; i-- > 0;) {
      const std::uint64_t wide = std::uint64_t{limb[i]} << rest;
      limb[i + words + 1] |= static_cast<std::uint32_t>(wide >> 32);
      limb[i + words] = static_cast<std::uint32_t>(wide);
    }
    for (std::size_t i = 0; i < words; ++i) limb[i] = 0;
    n += words + 1;
    trim();
  }

  void shift_right_one() {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t high = i + 1 < n ? limb[i + 1] << 31 : 0;
      limb[i] = (limb[i] >> 1) | high;
    }
    trim();
  }

  // Number of significant bits; 0 for zero.
  std::int64_t bit_length() const {
    if (n == 0) return 0;
    return static_cast<std::int64_t>(32 * n) - std::countl_zero(limb[n - 1]);
  }

  bool is_zero() const { return n == 0; }
};

int compare(const big& a, const big& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (std::size_t i = a.n; i-- > 0;)
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  return 0;
}

// a -= b, for a >= b.
void subtract(big& a, const big& b) {
  std::uint32_t borrow = 0;
  for (std::size_t i = 0; i < a.n; ++i) {
    const std::uint64_t sub = std::uint64_t{i < b.n ? b.limb[i] : 0u} + borrow;
    borrow = std::uint64_t{a.limb[i]} < sub ? 1u : 0u;
    a.limb[i] =
        static_cast<std::uint32_t>(std::uint64_t{a.limb[i]} + (std::uint64_t{borrow} << 32) - sub);
  }
  a.trim();
}

// quotient = floor(num / den), num left holding the remainder. The caller
// knows the quotient is below 2^bits.
std::uint64_t divide(big& num, big den, int bits) {
  den.shift_left(bits - 1);
  std::uint64_t quotient = 0;
  for (int i = bits - 1; i >= 0; --i) {
    if (compare(num, den) >= 0) {
      subtract(num, den);
      quotient |= std::uint64_t{1} << i;
    }
    den.shift_right_one();
  }
  return quotient;
}

}  // namespace

bool nearest_double_exact(std::uint64_t m, std::int64_t q, double& out) {
  if (m == 0) {
    out = 0.0;
    return true;
  }
  if (q > max_q || q < min_q) return false;
  big num(m), den(1);
  if (q >= 0)
    num.multiply_pow10(q);
  else
    den.multiply_pow10(-q);
  // num / den lies in [2^(e), 2^(e + 2)) for this e; the double's last bit
  // weighs 2^k, 52 places below its first, but never less than 2^-1074.
  const std::int64_t e = num.bit_length() - den.bit_length() - 1;
  std::int64_t k = e - 52 < -1074 ? -1074 : e - 52;
  if (k < 0)
    num.shift_left(-k);
  else
    den.shift_left(k);
  // The quotient has 53 or 54 bits (fewer for a subnormal); num keeps the
  // remainder, which decides the rounding.
  std::uint64_t quotient = divide(num, den, 54);
  bool up;
  if (quotient >> 53 != 0) {
    // One bit too many: it becomes the half bit, the remainder the sticky.
    const bool half = (quotient & 1) != 0;
    quotient >>= 1;
    ++k;
    up = half && (!num.is_zero() || (quotient & 1) != 0);
  } else {
    num.shift_left(1);
    const int c = compare(num, den);
    up = c > 0 || (c == 0 && (quotient & 1) != 0);
  }
  quotient += up ? 1 : 0;
  if (quotient == 0) return false;
  // A quotient of 2^52 or more carries into the exponent field by itself, a
  // rounding up to 2^53 included; below 2^52, k is -1074 and the double is
  // subnormal with the quotient as its bits.
  const auto bits = (static_cast<std::uint64_t>(k + 1074) << 52) + quotient;
  constexpr std::uint64_t infinity_bits = 0x7FF0000000000000u;
  if (bits >= infinity_bits) return false;
  out = std::bit_cast<double>(bits);
  return true;
}

}  // namespace nb
