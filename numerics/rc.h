// numerics/rc.h: first-order low-pass filter run forward or backward over a series.
#pragma once

namespace nb {

/// Copies x[1..n] into y[1..n] (x and y may be the same series), then runs
/// npass passes of the bilinear first-order filter with time constant tau
/// and step dt (same unit) over y: from index 1 when dir is 1, else from n
/// down. The start value of each pass never changes; a constant series
/// passes unchanged. n < 1 or npass < 1 filters nothing. tau must not be 0.
void rc(int n, const double* x, double* y, double tau, double dt, int npass, int dir);

}  // namespace nb
