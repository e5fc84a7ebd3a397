// merge/smooth.cc: each difference series low-passed forward, then backward.
#include "merge/run.h"
#include "numerics/rc.h"

namespace nb {

void smooth(run& r) {
  // Forward into work, backward back again: the two passes cancel each
  // other's lag. The step is one record, so tau counts EGI records; the
  // heading differences are filtered as plain numbers.
  double* const difs[6] = {r.dif2, r.dif3, r.dif4, r.dif5, r.dif6, r.dif7};
  for (double* d : difs) {
    rc(r.negi, d, r.work, r.tau, 1.0, 1, 1);
    rc(r.negi, r.work, d, r.tau, 1.0, 1, -1);
  }
}

}  // namespace nb
