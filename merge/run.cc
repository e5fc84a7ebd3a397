// merge/run.cc: the run context and the six-channel look-up that two phases share.
#include "merge/run.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "textio/plain_in.h"
#include "textio/platform.h"
#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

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

// Huge pages spare a large run most of its page faults, but each costs 2 MiB
// zeroed at its first touch: the fifteen series of a short run would zero
// 30 MiB for a few records, slower than the faults they save and three times
// the memory. An OXTS log of this size holds some 50,000 records or more.
constexpr std::int64_t huge_pages_from_bytes = std::int64_t{4} << 20;

}  // namespace

void ask_huge_pages(run& r, const unit& oxts_log) {
  // A pipe's or a terminal's size says nothing of what will come.
  const std::int64_t size = oxts_log.found.size;
  if (size >= 0 && size < huge_pages_from_bytes) return;
  platform::advise_huge_pages(&r, head_bytes + series_bytes(r.maxn));
}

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

namespace {

// The unit's bytes for a count: a failing read ends the count, not the run.
// An interrupt still ends the run, as it does any read.
struct quiet_source {
  unit* log;
  bool failed;
};

std::size_t pull_quietly(void* ctx, char* dst, std::size_t n) {
  auto& q = *static_cast<quiet_source*>(ctx);
  check_interrupt();
  std::size_t got = 0;
  if (platform::read(q.log->handle, dst, n, got) != 0) {
    q.failed = true;
    return 0;
  }
  return got;
}

std::optional<std::string_view> next_quietly(void* ctx) {
  auto& q = *static_cast<quiet_source*>(ctx);
  return cut_record(q.log->in, false, &pull_quietly, &q);
}

}  // namespace

bool reading_on::read(std::span<const in_item> items) {
  if (failed) return false;
  check_interrupt();
  if (take_plain_record(log.in, items)) return true;
  quiet_source q{&log, false};
  const free_outcome o = parse_free({&next_quietly, &q}, items);
  failed = q.failed || log.in.out_of_memory || o.err != error::none;
  return !failed && !o.end_of_file;
}

std::size_t join_text(std::initializer_list<std::string_view> parts, std::span<char> out) {
  std::size_t n = 0;
  for (std::string_view part : parts) {
    const std::size_t k = std::min(part.size(), out.size() - n);
    // An empty part may have no bytes to copy from at all.
    if (k > 0) std::memcpy(out.data() + n, part.data(), k);
    n += k;
  }
  return n;
}

void end_at_capacity(std::string_view file, std::string_view what, long long count,
                     long long capacity, bool at_least) {
  char num[24];
  char cap[24];
  const std::string_view count_text(
      num, static_cast<std::size_t>(std::to_chars(num, num + sizeof num, count).ptr - num));
  const std::string_view cap_text(
      cap, static_cast<std::size_t>(std::to_chars(cap, cap + sizeof cap, capacity).ptr - cap));
  char line[message_capacity];
  const std::size_t n =
      at_least ? join_text({"navblend: ", file, ": at least ", count_text, " records", what}, line)
               : join_text({"navblend: ", file, ": ", count_text, " records", what,
                            "; navblend --capacity ", cap_text, " takes the log"},
                           line);
  write_error_line({line, n});
  end_run();
}

void merge(run& r) {
  read_dialogue(r);
  load_oxts(r);
  load_egi(r);
  // A time constant of 0 or below leaves the raw differences.
  if (r.tau > 0) smooth(r);
  const bool warned = tell_plainly_wrong(r, drape(r));
  if (warned && r.strict) raise_status(warned_status);
  stop_run();
}

}  // namespace nb
