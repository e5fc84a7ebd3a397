// bench/render_bench.cc: cost of a fixed-point field and of a result record.
#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <vector>

#include "textio/fixed_record.h"
#include "textio/format.h"
#include "textio/short_field.h"

namespace {

struct field_kind {
  const char* name;
  int w, d;
  double lo, hi;  // realistic range of the values it shows
};

// The fields of the result records with the ranges a journey gives them.
constexpr field_kind kinds[] = {
    {"F10.7 time, hours", 10, 7, 9.5, 12.5},
    {"F12.7 latitude", 12, 7, 50.0, 53.0},
    {"F13.7 longitude", 13, 7, -123.0, 5.0},
    {"F10.3 altitude", 10, 3, -20.0, 900.0},
    {"F8.3 angle", 8, 3, -15.0, 15.0},
    {"F9.3 heading", 9, 3, -180.0, 180.0},
    {"F12.7 difference", 12, 7, -0.0005, 0.0005},
};

std::vector<double> draw(const field_kind& k) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(k.lo, k.hi);
  std::vector<double> v(4096);
  for (double& x : v) x = u(rng);
  return v;
}

void render_fixed_field(benchmark::State& state) {
  const field_kind& k = kinds[state.range(0)];
  state.SetLabel(k.name);
  const std::vector<double> values = draw(k);
  char out[64];
  std::size_t i = 0;
  for (auto _ : state) {
    nb::render_fixed(values[i++ & 4095], k.w, k.d, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(render_fixed_field)->DenseRange(0, std::size(kinds) - 1);

// The exact fallback's conversion alone, for comparison.
void to_chars_fixed_field(benchmark::State& state) {
  const field_kind& k = kinds[state.range(0)];
  state.SetLabel(k.name);
  const std::vector<double> values = draw(k);
  char out[64];
  std::size_t i = 0;
  for (auto _ : state) {
    auto r =
        std::to_chars(out, out + sizeof out, values[i++ & 4095], std::chars_format::fixed, k.d);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(to_chars_fixed_field)->DenseRange(0, std::size(kinds) - 1);

// One 71-character difference record: the format walk plus seven fields.
void difference_record(benchmark::State& state) {
  static constexpr nb::edit record_format[] = {nb::lit(" "),  nb::fw(10, 7), nb::fw(12, 7),
                                               nb::fw(13, 7), nb::fw(10, 3), nb::fw(8, 3, 2),
                                               nb::fw(9, 3)};
  std::vector<std::vector<double>> cols;
  for (std::size_t c = 0; c < 6; ++c) cols.push_back(draw(kinds[c]));
  std::size_t i = 0;
  std::size_t bytes = 0;
  auto sink = [](void* c, std::string_view r) { *static_cast<std::size_t*>(c) += r.size(); };
  for (auto _ : state) {
    const std::size_t j = i++ & 4095;
    const nb::out_item items[] = {cols[0][j], cols[1][j],        cols[2][j], cols[3][j],
                                  cols[4][j], cols[4][4095 - j], cols[5][j]};
    nb::build_formatted(record_format, items, sink, &bytes);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(difference_record);

// The same record laid out by the walk unrolled at build time, as the merge
// writes its result records.
constexpr nb::edit fixed_format[] = {nb::lit(" "),  nb::fw(10, 7),   nb::fw(12, 7), nb::fw(13, 7),
                                     nb::fw(10, 3), nb::fw(8, 3, 2), nb::fw(9, 3)};

// Arg(1): altitudes of five digits before the point, more than the text
// tables take, so that the record's group falls back on pairs of fields.
void difference_record_fixed(benchmark::State& state) {
  std::vector<std::vector<double>> cols;
  for (std::size_t c = 0; c < 6; ++c) cols.push_back(draw(kinds[c]));
  if (state.range(0) == 1)
    for (double& x : cols[3]) x += 10000;
  std::size_t i = 0;
  char text[nb::fixed_plan<fixed_format>::length + nb::field_slack];
  for (auto _ : state) {
    const std::size_t j = i++ & 4095;
    const double values[] = {cols[0][j], cols[1][j],        cols[2][j], cols[3][j],
                             cols[4][j], cols[4][4095 - j], cols[5][j]};
    benchmark::DoNotOptimize(nb::build_fixed_record<fixed_format>(values, text));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(difference_record_fixed)->Arg(0)->Arg(1);

// Two such records laid out together, as navblend.coo is written; items are
// records.
void difference_records_paired(benchmark::State& state) {
  if constexpr (nb::pairs_as_lookup_group<fixed_format>) {
    std::vector<std::vector<double>> cols;
    for (std::size_t c = 0; c < 6; ++c) cols.push_back(draw(kinds[c]));
    std::size_t i = 0;
    constexpr std::size_t length = nb::fixed_plan<fixed_format>::length;
    char text[2 * (length + 2) + nb::field_slack];
    for (auto _ : state) {
      const std::size_t j = i++ & 4095, k = 4095 - j;
      const double values[] = {cols[0][j], cols[1][j], cols[2][j], cols[3][j], cols[4][j],
                               cols[4][k], cols[5][j], cols[0][k], cols[1][k], cols[2][k],
                               cols[3][k], cols[4][k], cols[4][j], cols[5][k]};
      benchmark::DoNotOptimize(nb::build_fixed_pair<fixed_format>(values, text));
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(2 * state.iterations());
  } else {
    state.SkipWithError("no vector lanes: records are laid out one at a time");
  }
}
BENCHMARK(difference_records_paired);

}  // namespace
