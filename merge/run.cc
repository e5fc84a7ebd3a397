// merge/run.cc: the run context and the six-channel look-up that two phases share.
#include "merge/run.h"

#include <cstdlib>

#include "numerics/rlin.h"
#include "textio/platform.h"
#include "textio/report.h"

namespace nb {

run& make_run() {
  // One zeroed block: the series must read 0 where no record filled them, and
  // untouched pages of a calloc cost nothing until a phase writes them.
  void* p = std::calloc(1, sizeof(run));
  // Nothing is open yet: the stop ends the run with no file touched.
  if (p == nullptr)
    stop_run("navblend: not enough memory for the run context, no file was touched");
  platform::advise_huge_pages(p, sizeof(run));
  return *static_cast<run*>(p);
}

void rlin6(double x, const double* xa, const double* const ys[6], int m, double out[6]) {
  if (m < 2) {
    // A table too short to bracket: rlin's own answer for it.
    for (int c = 0; c < 5; ++c) out[c] = rlin(x, xa, ys[c], m);
    out[5] = rlin(x, xa, ys[5], -m);
    return;
  }
  const double xq = rlin_clamp(x, xa, m);
  const int i = rlin_bracket(xq, xa, m);
  for (int c = 0; c < 5; ++c) out[c] = rlin_at(xq, xa, ys[c], i, false);
  out[5] = rlin_at(xq, xa, ys[5], i, true);
}

void merge(run& r) {
  read_dialogue(r);
  load_oxts(r);
  load_egi(r);
  // A time constant of 0 or below leaves the raw differences.
  if (r.tau > 0) smooth(r);
  drape(r);
  stop_run();
}

}  // namespace nb
