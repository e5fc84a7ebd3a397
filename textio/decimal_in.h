// textio/decimal_in.h: a decimal number to the nearest double, exactly, for
// libraries that cannot read a double from text.
#pragma once

#include <cstdint>

namespace nb {

/// out = the double nearest to m x 10^q (ties to even, subnormals kept) for
/// any m and q. m = 0 gives +0. False, leaving out alone, when that nearest
/// double would be infinite or 0 for m > 0: the cases a library reader
/// reports as out of range. Exact integer arithmetic only; allocates nothing.
bool nearest_double_exact(std::uint64_t m, std::int64_t q, double& out);

}  // namespace nb
