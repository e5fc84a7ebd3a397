// merge/run.cc: the run context and the six-channel look-up that two phases share.
#include "merge/run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "numerics/rlin.h"
#include "textio/unit.h"

namespace nb {
namespace {

// A run writes every page of its context, so with small pages the first
// touches cost thousands of page faults; asking for huge pages over the
// block's aligned interior (where the system grants them on request) leaves
// a handful. Only advice: nothing changes when it is refused or unknown.
void ask_for_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(huge - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

run& make_run() {
  // One zeroed block: the series must read 0 where no record filled them, and
  // untouched pages of a calloc cost nothing until a phase writes them.
  void* p = std::calloc(1, sizeof(run));
  if (p == nullptr) {
    // Nothing is open yet, so a plain write is all that can be said.
    static constexpr char msg[] =
        "navblend: not enough memory for the run context, no file was "
        "touched\r\n";
    [[maybe_unused]] ssize_t n = ::write(2, msg, sizeof msg - 1);
    std::_Exit(1);
  }
  ask_for_huge_pages(p, sizeof(run));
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
