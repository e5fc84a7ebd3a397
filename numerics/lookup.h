// numerics/lookup.h: six channels looked up at once, and queries that come in order.
#pragma once

#include "numerics/rlin.h"

namespace nb {

/// The five straight channels and the heading of one record at time x, from
/// the table of m entries with abscissae xa and ordinates ys[0..4] (straight)
/// and ys[5] (degrees, angle mode). Each result is bit for bit what rlin
/// gives for that table; the entries share one bracket search.
void rlin6(double x, const double* xa, const double* const ys[6], int m, double out[6]);

/// rlin's look-up of the five straight channels and the heading on one
/// table, for queries that mostly come in order (the EGI times on the OXTS
/// table, the OXTS times on the EGI table). On a table whose abscissae never
/// decrease and hold no NaN, rlin's halving search always ends on the single
/// bracket i with xa[i] <= x < xa[i+1] (i = m - 1 at the table's top), so a
/// short walk from the last query's bracket finds the same i. Any other
/// table, a NaN query and a query far from the last go through rlin's own
/// search. Keeps only the last bracket.
class ordered_lookup {
 public:
  /// The table xa[1..m]; whether it is ordered is settled here, in one pass.
  ordered_lookup(const double* xa, int m);

  /// ys[0..4] (straight) and ys[5] (degrees) at x into out: bit for bit
  /// what rlin6 gives for the same table.
  void at(double x, const double* const ys[6], double out[6]);

 private:
  int walk(double xq);

  const double* xa_;
  int m_;
  bool ordered_;
  int last_ = 1;  // the bracket of the last query
};

}  // namespace nb
