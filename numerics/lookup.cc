// numerics/lookup.cc: six channels looked up at once, and queries that come in order.
#include "numerics/lookup.h"

namespace nb {
namespace {

// Steps a walk from the last bracket may take before the halving search is
// cheaper: queries in time order move by one entry or two.
constexpr int max_walk = 4;

bool never_decreases(const double* xa, int m) {
  // A NaN fails the comparison too, which is what is wanted.
  for (int k = 1; k < m; ++k)
    if (!(xa[k] <= xa[k + 1])) return false;
  return true;
}

}  // namespace

void rlin6(double x, const double* xa, const double* const ys[6], int m, double out[6]) {
  if (m < 2) {
    // A table too short to bracket: rlin's own answer for it.
    for (int c = 0; c < 5; ++c) out[c] = rlin(x, xa, ys[c], m);
    out[5] = rlin(x, xa, ys[5], -m);
    return;
  }
  const double xq = rlin_clamp(x, xa, m);
  const int i = rlin_bracket(xq, xa, m);
  for (int c = 0; c < 5; ++c) out[c] = rlin_at(xq, xa, ys[c], i, false);
  out[5] = rlin_at(xq, xa, ys[5], i, true);
}

ordered_lookup::ordered_lookup(const double* xa, int m)
    : xa_(xa), m_(m), ordered_(m >= 2 && never_decreases(xa, m)) {}

inline int ordered_lookup::walk(double xq) {
  // The walk's answer is the single i with xa[i] <= xq < xa[i+1] (m - 1 at
  // the top), which only an ordered table and a number have.
  if (!ordered_ || xq != xq) return rlin_bracket(xq, xa_, m_);
  int i = last_;
  // Queries in time order stay in the last bracket or move to the next one:
  // those two answered first, with one or two comparisons each.
  if (xa_[i] <= xq) {
    if (xq < xa_[i + 1]) return i;
    if (i + 2 <= m_ && xq < xa_[i + 2]) return last_ = i + 1;
  }
  for (int step = 0; i < m_ - 1 && xa_[i + 1] <= xq; ++i)
    if (++step > max_walk) return last_ = rlin_bracket(xq, xa_, m_);
  for (int step = 0; i > 1 && xa_[i] > xq; --i)
    if (++step > max_walk) return last_ = rlin_bracket(xq, xa_, m_);
  return last_ = i;
}

void ordered_lookup::at(double x, const double* const ys[6], double out[6]) {
  if (m_ < 2) return rlin6(x, xa_, ys, m_, out);  // rlin's own answer for a short table
  const double xq = rlin_clamp(x, xa_, m_);
  const int i = walk(xq);
  // rlin's line on bracket i, with its quotient formed once for all six
  // tables: the same operands give the same bits.
  const double q = rlin_quotient(xq, xa_, i);
  for (int c = 0; c < 5; ++c) out[c] = rlin_line(ys[c][i], ys[c][i + 1], q);
  // The heading as rlin's angle mode takes it, brought into -180..180.
  const double y0 = ys[5][i];
  out[5] = wrap_degrees(rlin_line(y0, rlin_turn(y0, ys[5][i + 1]), q));
}

}  // namespace nb
