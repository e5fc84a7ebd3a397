// numerics/rc.h: first-order low-pass filter run forward or backward over a series.
#pragma once

#include <span>

namespace nb {

/// Copies x[1..n] into y[1..n] (x and y may be the same series), then runs
/// npass passes of the bilinear first-order filter with time constant tau
/// and step dt (same unit) over y: from index 1 when dir is 1, else from n
/// down. The start value of each pass never changes; a constant series
/// passes unchanged. n < 1 or npass < 1 filters nothing. tau must not be 0.
void rc(int n, const double* x, double* y, double tau, double dt, int npass, int dir);

/// One pass of rc (npass 1) over each of the series (distinct), in place, run over
/// all of them side by side: every value gets the same bits as rc(n, s, s,
/// tau, dt, 1, dir) would give it, and the independent series overlap in the
/// processor instead of each waiting on its own last value.
void rc_side_by_side(int n, std::span<double* const> series, double tau, double dt, int dir);

}  // namespace nb
