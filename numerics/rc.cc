// numerics/rc.cc: first-order low-pass filter run forward or backward over a series.
#include "numerics/rc.h"

namespace nb {

void rc(int n, const double* x, double* y, double tau, double dt, int npass, int dir) {
  // Written exactly so: dt / (2 * tau) and 0.5 * dt / tau differ in the last bit.
  const double h = dt / (2 * tau);
  const double a = h / (1 + h);
  const double b = (1 - h) / (1 + h);
  if (n < 1) return;
  if (x != y) {
    for (int k = 1; k <= n; ++k) y[k] = x[k];
  }
  const int s = dir == 1 ? 1 : n;
  const int d = dir == 1 ? 1 : -1;
  for (int pass = 0; pass < npass; ++pass) {
    double p = y[s];  // previous input value
    double q = y[s];  // previous output value
    for (int j = 1, k = s + d; j < n; ++j, k += d) {
      const double v = y[k];
      y[k] = a * (p + v) + b * q;
      p = v;
      q = y[k];
    }
  }
}

}  // namespace nb
