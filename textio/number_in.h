// textio/number_in.h: value tokens to numbers: reals, logicals and repeat
// counts, exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textio/report.h"

namespace nb {

/// Powers of ten that a double holds exactly: 10^22 < 2^53 x 2^22 is the last.
inline constexpr double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/// Result of converting one value token: error::none, or the error (173,
/// 176, 1202, and for counts 171 and 185); for 173, pos is the offending
/// character's index in the token.
struct convert_result {
  error err = error::none;
  std::size_t pos = 0;
};

/// A real value token (no separators inside) to a double.
convert_result convert_real(std::string_view token, double& out);

/// A logical value token to 1 or 0: its first character after periods and
/// blanks is T or F, either case.
convert_result convert_logical(std::string_view token, std::int32_t& out);

/// The text before the "*" of a repeat count to a count of 1 or more: 173
/// (pos as for a real), 171 beyond 2147483647, 185 below 1.
convert_result convert_count(std::string_view text, std::int32_t& out);

}  // namespace nb
