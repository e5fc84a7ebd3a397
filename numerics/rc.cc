// numerics/rc.cc: first-order low-pass filter run forward or backward over a series.
#include "numerics/rc.h"

#include "config/target.h"

namespace nb {
namespace {

// The filter's step: the next output from the previous input p and output
// q and the input v. Where NaNs meet, x86-64 code keeps p's in p + v, the
// sum's in the product with a, q's in b q and b q's in the last sum.
[[gnu::always_inline]] inline double filter_step(double a, double b, double p, double v, double q) {
  if constexpr (x86_nan_order) return a * (p + v) + b * q;
  const double s = keep_nan(p, p + v);
  const double t = keep_nan(s, a * s);
  const double u = keep_nan(q, b * q);
  return keep_nan(u, t + u);
}

// The filter's two coefficients for time constant tau and step dt.
struct filter {
  double a, b;
  filter(double tau, double dt) {
    // Written exactly so: dt / (2 * tau) and 0.5 * dt / tau differ in the last bit.
    const double h = dt / (2 * tau);
    a = h / (1 + h);
    b = (1 - h) / (1 + h);
  }
};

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
    q = filter_step(a, b, p, v, q);
    dst[k] = q;
    p = v;
  }
}

// rc_pass over m series at once, in place: series j's step k is the same
// three operations in the same order as rc_pass's; only the series
// interleave.
template <int step, int m>
void side_by_side_pass(int n, double* const* s, double a, double b) {
  const int from = step == 1 ? 1 : n;
  double p[m], q[m];
  for (int j = 0; j < m; ++j) p[j] = q[j] = s[j][from];
  for (int i = 1, k = from + step; i < n; ++i, k += step) {
    // Unrolled whole, so that p and q stay in registers.
#pragma GCC unroll 8
    for (int j = 0; j < m; ++j) {
      const double v = s[j][k];
      q[j] = filter_step(a, b, p[j], v, q[j]);
      s[j][k] = q[j];
      p[j] = v;
    }
  }
}

template <int step>
void side_by_side(int n, std::span<double* const> series, double a, double b) {
  std::size_t j = 0;
  // Six at a time is what a merge has; the rest two, then one.
  for (; j + 6 <= series.size(); j += 6) side_by_side_pass<step, 6>(n, &series[j], a, b);
  for (; j + 2 <= series.size(); j += 2) side_by_side_pass<step, 2>(n, &series[j], a, b);
  for (; j < series.size(); ++j) side_by_side_pass<step, 1>(n, &series[j], a, b);
}

}  // namespace

void rc(int n, const double* x, double* y, double tau, double dt, int npass, int dir) {
  const filter f(tau, dt);
  const double a = f.a, b = f.b;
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

void rc_side_by_side(int n, std::span<double* const> series, double tau, double dt, int dir) {
  const filter f(tau, dt);
  if (n < 1) return;
  const double a = f.a, b = f.b;
  if (dir == 1)
    side_by_side<1>(n, series, a, b);
  else
    side_by_side<-1>(n, series, a, b);
}

}  // namespace nb
