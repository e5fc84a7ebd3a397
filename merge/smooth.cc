// merge/smooth.cc: each difference series low-passed forward, then backward.
#include "merge/run.h"
#include "numerics/rc.h"

namespace nb {

void smooth(run& r) {
  // Forward, then backward over the same series: the two passes cancel each
  // other's lag. The step is one record, so tau counts EGI records; the
  // heading differences are filtered as plain numbers. The six series go
  // side by side, each value as its own pass would make it.
  double* const difs[6] = {r.dif2, r.dif3, r.dif4, r.dif5, r.dif6, r.dif7};
  rc_side_by_side(r.negi, difs, r.tau, 1.0, 1);
  rc_side_by_side(r.negi, difs, r.tau, 1.0, -1);
}

}  // namespace nb
