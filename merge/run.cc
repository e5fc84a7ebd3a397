// merge/run.cc: the run context and the six-channel look-up that two phases share.
#include "merge/run.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "textio/platform.h"
#include "textio/report.h"

namespace nb {

namespace {

constexpr int series_count = 15;

// The context's fifteen series, in the order they follow it in its block.
void point_series(run& r, double* block) {
  series* const all[series_count] = {&r.tox,  &r.ox2,  &r.ox3,  &r.ox4,  &r.ox5,
                                     &r.ox6,  &r.ox7,  &r.tegi, &r.dif2, &r.dif3,
                                     &r.dif4, &r.dif5, &r.dif6, &r.dif7, &r.work};
  const auto stride = static_cast<std::size_t>(r.maxn) + 1;
  for (int s = 0; s < series_count; ++s) *all[s] = block + s * stride;
}

// The series start on a cache line after the context itself.
constexpr std::size_t head_bytes = (sizeof(run) + 63) / 64 * 64;

std::size_t series_bytes(int capacity) {
  return series_count * (static_cast<std::size_t>(capacity) + 1) * sizeof(double);
}

}  // namespace

run& make_run(int capacity) {
  if (capacity < min_capacity || capacity > max_capacity)
    internal_fault("a run capacity outside its range");
  const std::size_t bytes = head_bytes + series_bytes(capacity);
  // One zeroed block: the series must read 0 where no record filled them, and
  // untouched pages of a calloc cost nothing until a phase writes them.
  void* p = std::calloc(1, bytes);
  // Nothing is open yet: the stop ends the run with no file touched.
  if (p == nullptr)
    stop_run("navblend: not enough memory for the run context, no file was touched");
  platform::advise_huge_pages(p, bytes);
  run& r = *static_cast<run*>(p);
  r.maxn = capacity;
  point_series(r, reinterpret_cast<double*>(static_cast<char*>(p) + head_bytes));
  return r;
}

void clear_run(run& r) {
  const int capacity = r.maxn;
  double* const block = r.tox;
  std::memset(block, 0, series_bytes(capacity));
  r = run{};
  r.maxn = capacity;
  point_series(r, block);
}

void merge(run& r) {
  read_dialogue(r);
  load_oxts(r);
  load_egi(r);
  // A time constant of 0 or below leaves the raw differences.
  if (r.tau > 0) smooth(r);
  tell_plainly_wrong(r, drape(r));
  stop_run();
}

}  // namespace nb
