// numerics/rlin.h: straight-line look-up in a table of samples.
#pragma once

namespace nb {

/// Value at x of the table (xa, ya), entries 1..|n| (element 0 unused), on
/// the line through the two entries around x; x outside the table counts as
/// the nearer end. n < 0: ordinates are degrees, a bracket more than half a
/// turn apart is joined the short way and the result lies in -180..180.
/// |n| = 1 gives ya[1] (wrapped in angle mode). A NaN query, or a NaN
/// abscissa met by the search, ends the search where it stands; a NaN query
/// gives NaN. Keeps no state; x is taken by value.
double rlin(double x, const double* xa, const double* ya, int n);

/// The bracket index i (1 <= i <= m-1) that rlin uses for query xq (already
/// clamped) on abscissae xa[1..m], m >= 2. Lets callers that interpolate
/// several ordinate tables at one time share one search.
int rlin_bracket(double xq, const double* xa, int m);

/// rlin's line through (x0, y0) and (x1, y1) at xq, given the quotient
/// q = (xq - x0) / (x1 - x0): the product, then the sum. Every straight-line
/// look-up goes through here, so all give the same bits.
inline double rlin_line(double y0, double y1, double q) { return y0 + q * (y1 - y0); }

/// rlin's quotient on bracket i of abscissae xa for query xq.
inline double rlin_quotient(double xq, const double* xa, int i) {
  return (xq - xa[i]) / (xa[i + 1] - xa[i]);
}

/// rlin's heading ordinates on a bracket: y1 moved a turn so that the two
/// are joined the short way (+180 stays, -180 becomes +180).
inline double rlin_turn(double y0, double y1) {
  if (y1 - y0 > 180) y1 = y1 - 360;
  if (y1 - y0 <= -180) y1 = y1 + 360;
  return y1;
}

/// rlin's interpolation on a known bracket i of a clamped query xq.
double rlin_at(double xq, const double* xa, const double* ya, int i, bool angle);

/// rlin's clamp of a query to [xa[1], xa[m]] (a NaN query is not moved).
inline double rlin_clamp(double x, const double* xa, int m) {
  double xq = x;
  if (xq < xa[1]) xq = xa[1];
  if (xq > xa[m]) xq = xa[m];
  return xq;
}

/// An angle in degrees brought into -180..180 by one turn at most each way:
/// below -180 gains 360, then above 180 loses 360; exactly -180 and 180 stay,
/// and a value more than a turn out stays out.
inline double wrap_degrees(double h) {
  if (h < -180) h = h + 360;
  if (h > 180) h = h - 360;
  return h;
}

}  // namespace nb
