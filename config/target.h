// config/target.h: what the code assumes of the compiler and the machine,
// checked once here, and the names of the processor features it may use.
// Code outside this header tests these names, never a compiler's own.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <limits>

// Builtins (__builtin_add_overflow), attributes, inline asm barriers and
// vector types are those of GCC and Clang.
#if !defined(__GNUC__)
#error "navblend is built with GCC or Clang"
#endif
#if !defined(__SIZEOF_INT128__)
#error "the exact rounding of a field needs unsigned __int128"
#endif

// The processors whose results are checked byte for byte. NAVBLEND_X86_64:
// its SSE unit's control word is set at the start of a run.
#if defined(__x86_64__) || defined(_M_X64)
#define NAVBLEND_X86_64 1
#elif defined(__aarch64__)
#define NAVBLEND_AARCH64 1
#else
#error "navblend is built for x86-64 or arm64"
#endif

// The fast paths written with SSE2 intrinsics; beside each stands a portable
// path, which arm64 and the reference build run.
#if defined(NAVBLEND_X86_64) && defined(__SSE2__) && !defined(NAVBLEND_REFERENCE_IO)
#define NAVBLEND_SSE2 1
#endif

namespace nb {

static_assert(CHAR_BIT == 8);
static_assert(sizeof(void*) == 8, "a 64-bit target");
static_assert(sizeof(int) == 4 && sizeof(long long) == 8);
// Words of text are stored low byte first: a word's first character is its
// lowest byte.
static_assert(std::endian::native == std::endian::little, "a little-endian target");
static_assert(std::numeric_limits<double>::is_iec559, "IEEE doubles");

/// Two 64-bit lanes in one 16-byte value, as GCC and Clang give them on
/// every target (SSE2 on x86-64, NEON on arm64).
using u64x2 = std::uint64_t __attribute__((vector_size(16)));

/// The sign bit of the NaN that an invalid operation (0/0, an infinity
/// minus itself) makes: set on x86-64, clear on arm64. Both keep the sign
/// and payload of a NaN operand.
#if defined(NAVBLEND_X86_64)
inline constexpr bool invalid_nan_negative = true;
#else
inline constexpr bool invalid_nan_negative = false;
#endif

/// The bits of that NaN apart from its sign: quiet, payload zero.
inline constexpr std::uint64_t invalid_nan_bits = 0x7ff8000000000000;

/// Where two NaNs meet in a sum or a product, the processor passes on the
/// NaN of the operand that stands first in the instruction. x86-64 code
/// reuses an operand's register for the result, and so which operand
/// stands first is the compiler's choice there; the results it gives are
/// the ones every machine must show. Elsewhere (x86_nan_order false) the
/// kernels choose the same NaN themselves, with keep_nan.
#if defined(NAVBLEND_X86_64)
inline constexpr bool x86_nan_order = true;
#else
inline constexpr bool x86_nan_order = false;
#endif

/// r, the sum or product of x and another operand, except that a NaN x is
/// what comes out, as it does on x86-64 where x stands first. A quiet NaN
/// passes through an operation unchanged, so x itself is that result.
[[gnu::always_inline]] inline double keep_nan(double x, double r) { return x != x ? x : r; }

}  // namespace nb
