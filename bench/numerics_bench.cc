// bench/numerics_bench.cc: the two kernels on series of the full capacity:
// rlin's look-up (one search per query) and rc's passes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "merge/run.h"
#include "numerics/lookup.h"
#include "numerics/rc.h"
#include "numerics/rlin.h"

namespace {

constexpr int entries = 250000;

// A 1-based table of times at 100 Hz in hours, and a wandering channel.
struct table {
  std::vector<double> xa, ya;
  table() : xa(entries + 1), ya(entries + 1) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> step(-0.5, 0.5);
    double y = 0;
    for (int i = 1; i <= entries; ++i) {
      xa[static_cast<std::size_t>(i)] = 12.0 + i * (0.01 / 3600);
      y += step(rng);
      ya[static_cast<std::size_t>(i)] = y;
    }
  }
};

const table& sample() {
  static const table t;
  return t;
}

// Queries in time order, half a step after each entry, as the merge asks.
void rlin_in_order(benchmark::State& state) {
  const table& t = sample();
  const bool angle = state.range(0) != 0;
  const int n = angle ? -entries : entries;
  int i = 1;
  for (auto _ : state) {
    const double x = t.xa[static_cast<std::size_t>(i)] + 0.005 / 3600;
    benchmark::DoNotOptimize(nb::rlin(x, t.xa.data(), t.ya.data(), n));
    if (++i == entries) i = 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(rlin_in_order)->Arg(0)->Arg(1);

// Queries anywhere in the table: the search cannot lean on the last one.
void rlin_scattered(benchmark::State& state) {
  const table& t = sample();
  std::mt19937_64 rng(9);
  std::vector<double> queries(4096);
  for (double& q : queries) q = t.xa[1 + rng() % entries];
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nb::rlin(queries[k++ & 4095], t.xa.data(), t.ya.data(), entries));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(rlin_scattered);

// The six channels of a record at each query in time order, as the merge
// asks: one halving search per query (rlin6), or a walk from the last
// bracket (ordered_lookup).
void six_channels_in_order(benchmark::State& state) {
  const table& t = sample();
  const double* const ys[6] = {t.ya.data(), t.ya.data(), t.ya.data(),
                               t.ya.data(), t.ya.data(), t.ya.data()};
  nb::ordered_lookup look(t.xa.data(), entries);
  const bool walk = state.range(0) != 0;
  double out[6];
  int i = 1;
  for (auto _ : state) {
    const double x = t.xa[static_cast<std::size_t>(i)] + 0.005 / 3600;
    if (walk) {
      look.at(x, ys, out);
    } else {
      nb::rlin6(x, t.xa.data(), ys, entries, out);
    }
    benchmark::DoNotOptimize(out);
    if (++i == entries) i = 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(six_channels_in_order)->Arg(0)->Arg(1);

// One forward and one backward pass over a full series, as the smoothing
// runs them for each channel.
void rc_forward_backward(benchmark::State& state) {
  const table& t = sample();
  std::vector<double> work(entries + 1), out(entries + 1);
  for (auto _ : state) {
    nb::rc(entries, t.ya.data(), work.data(), 100.0, 1.0, 1, 1);
    nb::rc(entries, work.data(), out.data(), 100.0, 1.0, 1, -1);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * entries * 2);
}
BENCHMARK(rc_forward_backward)->Unit(benchmark::kMillisecond);

// The smoothing of a merge's six difference series, forward then backward
// in place: Arg(0) each series on its own, Arg(1) the six side by side.
void smooth_six(benchmark::State& state) {
  const table& t = sample();
  std::vector<std::vector<double>> six(6, t.ya);
  double* const series[6] = {six[0].data(), six[1].data(), six[2].data(),
                             six[3].data(), six[4].data(), six[5].data()};
  for (auto _ : state) {
    if (state.range(0) == 0) {
      for (double* s : series) {
        nb::rc(entries, s, s, 100.0, 1.0, 1, 1);
        nb::rc(entries, s, s, 100.0, 1.0, 1, -1);
      }
    } else {
      nb::rc_side_by_side(entries, series, 100.0, 1.0, 1);
      nb::rc_side_by_side(entries, series, 100.0, 1.0, -1);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * entries * 12);
}
BENCHMARK(smooth_six)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
