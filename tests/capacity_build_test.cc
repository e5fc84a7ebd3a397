// tests/capacity_build_test.cc: a build of larger capacity merges journeys the
// default build cannot hold, and its capacity stops fire at its own limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/fixtures.h"

namespace nb::test {
namespace {

constexpr long capacity = 2000000;  // the capacity navblend_2m is built with

// Writes `count` log records with times 10 h + (first + k) * 1e-7 h, k = 0..count-1,
// each followed by `tail`, straight to the file: the logs here run to 80 MB.
void write_log(const std::string& path, const char* head, long first, long count,
               const char* tail) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(head, f);
  for (long k = 0; k < count; ++k) {
    const long units = first + k;
    std::fprintf(f, "%ld.%07ld%s", 10 + units / 10000000, units % 10000000, tail);
  }
  ASSERT_EQ(std::fclose(f), 0);
}

long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string lines(std::initializer_list<std::string_view> ls) { return crlf(ls); }

run_result merge_2m(const scratch_dir& dir) {
  return run_program(NAVBLEND_BIN_2M, {}, dir.path(), "egi.txt\noxts.txt\n0 0 T 0\n");
}

constexpr const char* ox_tail = " 1 2 3 4 5 6\n";
constexpr const char* egi_tail = " 1 2 3 4 5 6 7\n";
constexpr long record_bytes = 73;  // 71 characters and CR LF

// The same paths run at the default capacity under the sanitizers
// (MergeRun.Capacity); at eight times the size they would take minutes there.
#define SKIP_WHEN_SANITIZED() \
  if (sanitized) GTEST_SKIP() << "runs at 250000 records in the sanitizer build"

TEST(CapacityBuild, MergesAMillionRecordJourney) {
  SKIP_WHEN_SANITIZED();
  scratch_dir dir;
  // 1,000,000 OXTS records; the EGI log's first record lies before them and
  // the 999,999 after it at OXTS times, so every one is accepted. The spacing
  // figures were worked out apart from the program: every gap is 0.00036 s
  // give or take the last bit of the times, the first EGI gap is 360 s.
  write_log(dir.file("oxts.txt"), "", 0, 1000000, ox_tail);
  write_log(dir.file("egi.txt"), "9.9 0 0 0 0 0 0 0\n", 0, 999999, egi_tail);
  const run_result r = merge_2m(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            lines({"- EGI_OXTS -", "draping time constant OXTS to EGI (sec):    0.0", "",
                   "- Reading OXTS data", "read1000000 oxts data, time interval:  10.0000  10.1000",
                   "average time spacing: 0.000 sec, max gap: 0.000 sec at  10.0000", "",
                   "- Reading EGI data", "number of egi data read in oxts time interval:  999999",
                   "average time spacing:  0.001 sec, max gap: 0.000 sec at  10.0000", "",
                   "Draped oxts recs output: 999999 on navblend.coo"}))
      << r.out;
  EXPECT_EQ(file_size(dir.file("navblend.dif")), 999999 * record_bytes);
  EXPECT_EQ(file_size(dir.file("navblend.coo")), 999999 * record_bytes);
}

TEST(CapacityBuild, OxtsStopFiresAtItsOwnCapacity) {
  SKIP_WHEN_SANITIZED();
  scratch_dir dir;
  write_log(dir.file("oxts.txt"), "", 0, capacity + 1, ox_tail);
  write_log(dir.file("egi.txt"), "9.9 0 0 0 0 0 0 0\n", 0, 2, egi_tail);
  const run_result r = merge_2m(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, lines({"*** too many pts in oxts file, increase maxn"}));
  EXPECT_EQ(file_size(dir.file("navblend.dif")), 0);
}

TEST(CapacityBuild, EgiStopFiresAtItsOwnCapacity) {
  SKIP_WHEN_SANITIZED();
  scratch_dir dir;
  // Two OXTS records span 10 to 11 hours; the EGI records inside it reach
  // the capacity, and the loop stops when it comes back for one more.
  write_log(dir.file("oxts.txt"), "10 1 2 3 4 5 6\n11 1 2 3 4 5 6\n", 0, 0, ox_tail);
  write_log(dir.file("egi.txt"), "9.9 0 0 0 0 0 0 0\n", 1, capacity, egi_tail);
  const run_result r = merge_2m(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, lines({"*** too many egi pts, increase maxn"}));
  // Every accepted record was written before the stop.
  EXPECT_EQ(file_size(dir.file("navblend.dif")), capacity * record_bytes);
  EXPECT_EQ(file_size(dir.file("navblend.coo")), 0);
}

}  // namespace
}  // namespace nb::test
