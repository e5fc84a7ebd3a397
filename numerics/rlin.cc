// numerics/rlin.cc: straight-line look-up in a table of samples.
#include "numerics/rlin.h"

#include <cstdlib>

namespace nb {

int rlin_bracket(double xq, const double* xa, int m) {
  // Three entries: the halving search below would stop at once on interval 1.
  if (m == 3) return xq < xa[2] ? 1 : 2;
  int i = m / 2;
  int s = i;
  for (;;) {
    s = s / 2;
    if (s < 1) s = 1;
    if (i <= 1 || i >= m - 1) break;
    if (xa[i] <= xq && xq < xa[i + 1]) break;
    const int before = i;
    if (xq < xa[i]) i = i - s;
    if (xq >= xa[i + 1]) i = i + s;
    // With a NaN query or abscissa no test above is ever true; once the step
    // is 1 an unchanged i would loop for ever, so the search ends here.
    if (s == 1 && i == before) break;
  }
  if (i < 1) i = 1;
  if (i >= m) i = m - 1;
  return i;
}

double rlin_at(double xq, const double* xa, const double* ya, int i, bool angle) {
  const double y0 = ya[i];
  // Asymmetric on purpose: +180 stays, -180 becomes +180, so a half turn is
  // always interpolated in the positive direction.
  const double y1 = angle ? rlin_turn(y0, ya[i + 1]) : ya[i + 1];
  // Quotient first, then the product, then the sum: another order changes
  // the last digit.
  const double y = rlin_line(y0, y1, rlin_quotient(xq, xa, i));
  return angle ? wrap_degrees(y) : y;
}

double rlin(double x, const double* xa, const double* ya, int n) {
  const int m = std::abs(n);
  const bool angle = n < 0;
  if (m == 1) {
    // One entry: the only ordinate, whatever the query.
    return angle ? wrap_degrees(ya[1]) : ya[1];
  }
  const double xq = rlin_clamp(x, xa, m);
  const int i = rlin_bracket(xq, xa, m);
  return rlin_at(xq, xa, ya, i, angle);
}

}  // namespace nb
