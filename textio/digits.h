// textio/digits.h: decimal digits by the word, for the fast output paths.
//
// Contract: each function takes a number below its stated bound and hands
// back its ASCII digits in the low bytes of a 64-bit word, the first digit
// in the lowest byte, so that one little-endian store writes them in
// reading order; anything at or above the bound is the caller's to keep
// away. No function checks its bound.
//
// Techniques: the digit-pair table (two digits per look-up); division by
// 100 and 10^4 as multiply and shift; eight digits at a time in one word
// (SWAR: each halving divides every lane of the word by one multiply and
// shift, and no lane's product reaches the next).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace nb {

/// "00" "01" ... "99": two digits per division by 100.
inline constexpr char digit_pairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/// x / 100 for x < 43699 and x / 10000 for any x, by a multiply: written
/// out, because a compiler may divide for real in code it thinks is cold.
inline std::uint32_t div100(std::uint32_t x) { return (x * 5243) >> 19; }
inline std::uint32_t div10000(std::uint32_t x) {
  return static_cast<std::uint32_t>((std::uint64_t{x} * 3518437209u) >> 45);
}

/// Eight ASCII digits of x < 10^8, the first in the lowest byte, so that a
/// little-endian store writes them in reading order. The halvings work on
/// all lanes of the word at once: 10486 / 2^20 is 1/100 for lanes below
/// 43699, 103 / 2^10 is 1/10 for lanes below 179, and no lane's product
/// reaches the next lane.
inline std::uint64_t eight_digits(std::uint32_t x) {
  static_assert(std::endian::native == std::endian::little, "the digit lanes assume little-endian");
  const std::uint32_t hi = div10000(x);
  std::uint64_t v = hi | static_cast<std::uint64_t>(x - hi * 10000) << 32;
  std::uint64_t q = (v * 10486 >> 20) & 0x0000007F0000007FULL;
  v = q | (v - q * 100) << 16;
  q = (v * 103 >> 10) & 0x000F000F000F000FULL;
  v = q | (v - q * 10) << 8;
  return v + 0x3030303030303030ULL;
}

/// The same word for x < 10^4 from two digit pairs: "0000" then the four
/// digits.
inline std::uint64_t four_digits(std::uint32_t x) {
  const std::uint32_t hi = div100(x);
  std::uint16_t a, b;
  std::memcpy(&a, digit_pairs + 2 * hi, 2);
  std::memcpy(&b, digit_pairs + 2 * (x - hi * 100), 2);
  return 0x30303030ULL | static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint64_t>(b) << 48;
}

/// Two ASCII digits of x < 100 in the low bytes of a word, tens first.
inline std::uint64_t digit_pair(std::uint32_t x) {
  std::uint16_t pair;
  std::memcpy(&pair, digit_pairs + 2 * x, 2);
  return pair;
}

/// The d decimals of f < 10^d as ASCII digits in the low d bytes of a word,
/// the first decimal lowest: straight from the pair table for up to four,
/// as eight digits cut down for more.
template <int d>
std::uint64_t decimal_word(std::uint32_t f) {
  if constexpr (d == 1) return '0' + f;
  if constexpr (d == 2) return digit_pair(f);
  if constexpr (d == 3) {
    const std::uint32_t hi = div100(f);
    return ('0' + hi) | digit_pair(f - hi * 100) << 8;
  }
  if constexpr (d == 4) {
    const std::uint32_t hi = div100(f);
    return digit_pair(hi) | digit_pair(f - hi * 100) << 16;
  }
  if constexpr (d > 4) return eight_digits(f) >> (8 * (8 - d));
}

}  // namespace nb
