// numerics/lookup.cc: six channels looked up at once, and queries that come in order.
#include "numerics/lookup.h"

#include <limits>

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

ordered_lookup::ordered_lookup(const double* xa, int m, bool known_ordered)
    : xa_(xa), m_(m), ordered_(m >= 2 && (known_ordered || never_decreases(xa, m))) {
  lo_ = ordered_ ? xa_[last_] : std::numeric_limits<double>::quiet_NaN();
  hi_ = ordered_ ? xa_[last_ + 1] : std::numeric_limits<double>::quiet_NaN();
}

int ordered_lookup::far(double xq) {
  // The walk's answer is the single i with xa[i] <= xq < xa[i+1] (m - 1 at
  // the top), which only an ordered table and a number have.
  if (!ordered_ || xq != xq) return rlin_bracket(xq, xa_, m_);
  const int i = walk(xq);
  lo_ = xa_[i];
  hi_ = xa_[i + 1];
  return i;
}

int ordered_lookup::walk(double xq) {
  // at has tried the last bracket and the next: a few steps more either
  // way, or the halving search.
  int i = last_;
  for (int step = 0; i < m_ - 1 && xa_[i + 1] <= xq; ++i)
    if (++step > max_walk) return last_ = rlin_bracket(xq, xa_, m_);
  for (int step = 0; i > 1 && xa_[i] > xq; --i)
    if (++step > max_walk) return last_ = rlin_bracket(xq, xa_, m_);
  return last_ = i;
}

}  // namespace nb
