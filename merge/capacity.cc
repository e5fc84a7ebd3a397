// merge/capacity.cc: the default capacity of one program, fixed when it is
// built: the only file that reads NAVBLEND_MAXN, so that the merge itself is
// compiled once for every capacity.
#include "merge/run.h"

namespace nb {

static_assert(NAVBLEND_MAXN >= min_capacity && NAVBLEND_MAXN <= max_capacity,
              "a merge needs room for at least two accepted EGI records and one more");

const int maxn = NAVBLEND_MAXN;

}  // namespace nb
