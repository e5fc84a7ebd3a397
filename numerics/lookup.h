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
  /// The table xa[1..m]; whether it is ordered is settled here, in one
  /// pass, unless the caller knows it is (known_ordered: the abscissae
  /// never decrease and hold no NaN). A false known_ordered only costs the
  /// pass; a true one on another table is a fault of the caller.
  ordered_lookup(const double* xa, int m, bool known_ordered = false);

  /// ys[0..4] (straight) and ys[5] (degrees) at x into out: bit for bit
  /// what rlin6 gives for the same table. Inlined into the one loop of
  /// each phase that asks, which keeps the tables at hand.
  [[gnu::always_inline]] void at(double x, const double* const ys[6], double out[6]) {
    // Queries in time order stay in the last bracket or move to the next
    // one: those two are tried against the bracket's ends, kept at hand.
    // Such an x lies inside the table: rlin's clamp leaves it as it is, and
    // its quotient has the bracket's ends as operands. A NaN query fails
    // every test, and so do the NaN ends of a table not in order or too
    // short to bracket.
    if (hi_ <= x && last_ + 2 <= m_ && x < xa_[last_ + 2]) {  // the next bracket
      ++last_;
      lo_ = hi_;
      hi_ = xa_[last_ + 1];
    }
    int i = last_;
    double q;
    if (lo_ <= x && x < hi_) {
      q = (x - lo_) / (hi_ - lo_);
    } else {
      if (m_ < 2) {
        // rlin's own answer for a short table, through a copy: out itself
        // never has its address taken, so the caller may keep it in
        // registers.
        double o[6];
        rlin6(x, xa_, ys, m_, o);
        for (int c = 0; c < 6; ++c) out[c] = o[c];
        return;
      }
      const double xq = rlin_clamp(x, xa_, m_);
      i = far(xq);
      q = rlin_quotient(xq, xa_, i);
    }
    // rlin's line on bracket i, with its quotient formed once for all six
    // tables: the same operands give the same bits. Every query goes
    // through this one copy, so the operands of each operation keep their
    // order whichever way the bracket was found (a NaN's sign shows it).
    out[0] = rlin_line(ys[0][i], ys[0][i + 1], q);
    out[1] = rlin_line(ys[1][i], ys[1][i + 1], q);
    out[2] = rlin_line(ys[2][i], ys[2][i + 1], q);
    out[3] = rlin_line(ys[3][i], ys[3][i + 1], q);
    out[4] = rlin_line(ys[4][i], ys[4][i + 1], q);
    // The heading as rlin's angle mode takes it, brought into -180..180.
    const double y0 = ys[5][i];
    out[5] = wrap_degrees(rlin_line(y0, rlin_turn(y0, ys[5][i + 1]), q));
  }

 private:
  // The bracket of a clamped query at neither of the two: a walk from the
  // last bracket on an ordered table (its ends then kept), rlin's halving
  // search on any other table and for a NaN query.
  [[gnu::noinline]] int far(double xq);
  int walk(double xq);

  const double* xa_;
  int m_;
  bool ordered_;
  int last_ = 1;  // the bracket of the last query on an ordered table
  // xa_[last_] and xa_[last_ + 1]; both NaN on a table that is not ordered.
  double lo_, hi_;
};

}  // namespace nb
