// numerics/rc.cc: first-order low-pass filter run forward or backward over a series.
#include "numerics/rc.h"

namespace nb {
namespace {

// One pass from `from` over n values in the direction `step` (1 or -1),
// reading src and writing dst (the same series or not): the start value is
// copied, every later one filtered. Two directions compiled apart, so that
// each walks with a constant stride.
template <int step>
void rc_pass(int n, const double* src, double* dst, double a, double b) {
  const int from = step == 1 ? 1 : n;
  double p = src[from];  // previous input value
  double q = p;          // previous output value
  dst[from] = p;
  for (int j = 1, k = from + step; j < n; ++j, k += step) {
    const double v = src[k];
    q = a * (p + v) + b * q;
    dst[k] = q;
    p = v;
  }
}

}  // namespace

void rc(int n, const double* x, double* y, double tau, double dt, int npass, int dir) {
  // Written exactly so: dt / (2 * tau) and 0.5 * dt / tau differ in the last bit.
  const double h = dt / (2 * tau);
  const double a = h / (1 + h);
  const double b = (1 - h) / (1 + h);
  if (n < 1) return;
  if (npass < 1) {
    if (x != y)
      for (int k = 1; k <= n; ++k) y[k] = x[k];
    return;
  }
  // The first pass reads x and writes y, which is the copy and the pass at
  // once; the others work on y in place.
  const double* src = x;
  for (int pass = 0; pass < npass; ++pass, src = y) {
    if (dir == 1)
      rc_pass<1>(n, src, y, a, b);
    else
      rc_pass<-1>(n, src, y, a, b);
  }
}

}  // namespace nb
