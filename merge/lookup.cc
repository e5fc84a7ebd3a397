// merge/lookup.cc: the six-channel look-up of a phase whose queries come in time order.
#include "merge/lookup.h"

#include "merge/run.h"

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

ordered_lookup::ordered_lookup(const double* xa, int m)
    : xa_(xa), m_(m), ordered_(m >= 2 && never_decreases(xa, m)) {}

inline int ordered_lookup::walk(double xq) {
  // The walk's answer is the single i with xa[i] <= xq < xa[i+1] (m - 1 at
  // the top), which only an ordered table and a number have.
  if (!ordered_ || xq != xq) return rlin_bracket(xq, xa_, m_);
  int i = last_;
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
  // tables: the same operands give the same bits. Quotient first, then the
  // product, then the sum, as rlin does.
  const double q = (xq - xa_[i]) / (xa_[i + 1] - xa_[i]);
  for (int c = 0; c < 5; ++c) out[c] = ys[c][i] + q * (ys[c][i + 1] - ys[c][i]);
  // The heading as rlin's angle mode takes it: the bracket joined the short
  // way (+180 stays, -180 becomes +180), the result brought into -180..180.
  const double y0 = ys[5][i];
  double y1 = ys[5][i + 1];
  if (y1 - y0 > 180) y1 = y1 - 360;
  if (y1 - y0 <= -180) y1 = y1 + 360;
  out[5] = wrap_degrees(y0 + q * (y1 - y0));
}

}  // namespace nb
