// bench/read_bench.cc: reading a full-size log of 8-value records, from
// memory and through a unit on a file, and converting single tokens.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/free_in.h"
#include "textio/number_in.h"
#include "textio/plain_in.h"
#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace {

constexpr int records = 250000;

// An EGI-like log: time of day in hours, latitude, longitude, altitude,
// two tilts, heading, a second altitude; CR LF line ends. With `values` 7
// the second altitude is left out, as an OXTS log has seven. logger: the
// time with ten decimals and the position with 13, as a GNSS/INS logger
// exports them.
std::string make_log(int values, bool logger = false) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> jitter(-1, 1);
  std::string s;
  char line[256];
  for (int i = 0; i < records; ++i) {
    const double t = 10.0 + i * (0.01 / 3600);
    const int n = std::snprintf(line, sizeof line,
                                logger ? "%.10f %.13f %.13f %.3f %.4f %.4f %.4f %.3f\r\n"
                                       : "%.9f %.9f %.9f %.3f %.4f %.4f %.4f %.3f\r\n",
                                t, 51.4 + jitter(rng) * 1e-3, -1.2 + jitter(rng) * 1e-3,
                                120 + jitter(rng) * 5, jitter(rng) * 3, jitter(rng) * 3,
                                jitter(rng) * 180, 160 + jitter(rng) * 5);
    std::string_view record(line, static_cast<std::size_t>(n) - 2);  // without the CR LF
    if (values == 7) record = record.substr(0, record.rfind(' '));
    s.append(record).append("\r\n");
  }
  return s;
}

const std::string& sample_log(int values = 8, bool logger = false) {
  static const std::string eight = make_log(8), seven = make_log(7);
  static const std::string logger_eight = make_log(8, true), logger_seven = make_log(7, true);
  if (logger) return values == 7 ? logger_seven : logger_eight;
  return values == 7 ? seven : eight;
}

struct memory_log {
  nb::read_state s;
  nb::memory_bytes src;
};

std::optional<std::string_view> next_memory_record(void* ctx) {
  auto& m = *static_cast<memory_log*>(ctx);
  return nb::cut_record(m.s, false, &nb::pull_memory, &m.src);
}

// The reader's own work: record cutting and conversion, no system calls.
void read_log_from_memory(benchmark::State& state) {
  const std::string& log = sample_log();
  double v[8];
  const nb::in_item items[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]};
  for (auto _ : state) {
    memory_log m{{}, {log, SIZE_MAX}};
    int n = 0;
    while (!nb::parse_free({&next_memory_record, &m}, items).end_of_file) ++n;
    if (n != records) state.SkipWithError("wrong record count");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(read_log_from_memory)->Unit(benchmark::kMillisecond);

// As the program reads a log: read_free on a unit over a file.
void read_log_from_file(benchmark::State& state) {
  const std::string& log = sample_log();
  char path[] = "/tmp/navblend-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, log.data(), log.size()) != static_cast<ssize_t>(log.size())) {
    state.SkipWithError("cannot write the sample log");
    return;
  }
  double v[8];
  const nb::in_item items[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]};
  for (auto _ : state) {
    nb::unit u;
    u.number = 11;
    u.state = nb::unit_state::active;
    u.handle = fd;
    lseek(fd, 0, SEEK_SET);
    int n = 0;
    while (nb::read_free(u, items, true) == nb::read_result::ok) ++n;
    if (n != records) state.SkipWithError("wrong record count");
    benchmark::DoNotOptimize(v);
  }
  close(fd);
  unlink(path);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(read_log_from_file)->Unit(benchmark::kMillisecond);

// The fast path alone, over a log the buffer holds whole: records of eight
// values (an even count) and of seven (an odd one), at short precision
// and at a logger's (second argument 1), by the fast path or its portable
// step alone (third argument 1).
void take_plain_records(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const bool portable = state.range(2) != 0;
  const std::string& log = sample_log(values, state.range(1) != 0);
  double v[8];
  const nb::in_item all_items[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]};
  const std::span<const nb::in_item> items(all_items, static_cast<std::size_t>(values));
  for (auto _ : state) {
    nb::read_state s;
    nb::memory_bytes src{log, SIZE_MAX};
    // The first record, cut the general way, brings the whole log in.
    nb::cut_record(s, false, &nb::pull_memory, &src, log.size() + 64);
    int n = 1;
    while (portable ? nb::take_plain_record_portable(s, items) : nb::take_plain_record(s, items))
      ++n;
    if (n != records) state.SkipWithError("a record left to the general reader");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(take_plain_records)->ArgsProduct({{7, 8}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void convert_tokens(benchmark::State& state, std::vector<std::string_view> tokens) {
  for (auto _ : state) {
    for (std::string_view t : tokens) {
      double v;
      benchmark::DoNotOptimize(nb::convert_real(t, v));
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tokens.size()));
}
// Up to 15 digits and small exponents: the exact double arithmetic path.
BENCHMARK_CAPTURE(convert_tokens, common,
                  {"10.002777778", "51.400312345", "-1.199876543", "121.250", "0.1234", "-2.5",
                   "179.8765", "1.5D2"});
// 17 or more digits or large exponents: the library path.
BENCHMARK_CAPTURE(convert_tokens, long_digits,
                  {"12345678901234567891", "1.7976931348623157E308", "4.9406564584124654E-324",
                   "0.12345678901234567E-100"});

}  // namespace
