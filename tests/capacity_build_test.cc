// tests/capacity_build_test.cc: a build of larger capacity merges journeys the
// default build cannot hold, and its capacity stops fire at its own limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "support/fixtures.h"
#include "support/whole_run.h"

namespace nb::test {
namespace {

constexpr long capacity = 2000000;  // the capacity navblend_2m is built with

// A log of `count` records after `head`, with times 10 h + (first + k) * 1e-7 h,
// k = 0..count-1, each followed by `tail`.
struct generated_log {
  const char* head;
  long first;
  long count;
  const char* tail;
};

std::string log_text(const generated_log& g) {
  std::string s = g.head;
  s.reserve(s.size() + static_cast<std::size_t>(g.count) * 24);
  char buf[40];
  for (long k = 0; k < g.count; ++k) {
    const long units = g.first + k;
    s.append(buf,
             static_cast<std::size_t>(std::snprintf(
                 buf, sizeof buf, "%ld.%07ld%s", 10 + units / 10000000, units % 10000000, g.tail)));
  }
  return s;
}

constexpr const char* ox_tail = " 1 2 3 4 5 6\n";
constexpr const char* egi_tail = " 1 2 3 4 5 6 7\n";
const std::string dialogue = "egi.txt\noxts.txt\n0 0 T 0\n";
const std::string head =
    "- EGI_OXTS -\ndraping time constant OXTS to EGI (sec):    0.0\n\n"
    "- Reading OXTS data\n";
// Two OXTS records an hour apart: both spacing figures overflow F6.3.
const std::string two_records_an_hour_apart =
    "read      2 oxts data, time interval:  10.0000  11.0000\n"
    "average time spacing:****** sec, max gap:****** sec at  11.0000\n";

// A row whose logs are made when it runs: they run to some 50 MB. Each row
// is a test of its own, named in ctest by `test`, so that they run side by side.
struct capacity_case {
  const char* test;
  generated_log oxts, egi;
  whole_run row;
};

const capacity_case cases[] = {
    // 1,000,000 OXTS records; the EGI log's first record lies before them
    // and the 999,999 after it at OXTS times, so every one is accepted. The
    // spacing figures were worked out apart from the program: every gap is
    // 0.00036 s give or take the last bit of the times, the first EGI gap is
    // 360 s.
    {.test = "MergesAMillionRecordJourney",
     .oxts = {"", 0, 1000000, ox_tail},
     .egi = {"9.9 0 0 0 0 0 0 0\n", 0, 999999, egi_tail},
     .row = {.name = "merges a million-record journey",
             .dialogue = dialogue,
             .large_capacity = true,
             .out = head + "read1000000 oxts data, time interval:  10.0000  10.1000\n"
                           "average time spacing: 0.000 sec, max gap: 0.000 sec at  10.0000\n"
                           "\n- Reading EGI data\n"
                           "number of egi data read in oxts time interval:  999999\n"
                           "average time spacing:  0.001 sec, max gap: 0.000 sec at  10.0000\n"
                           "\nDraped oxts recs output: 999999 on navblend.coo\n",
             .err = "",
             .status = 0,
             .dif = whole_records(999999),
             .coo = whole_records(999999)}},
    // The OXTS test comes after the read: the files stay as the opens made them.
    {.test = "OxtsStopFiresAtItsOwnCapacity",
     .oxts = {"", 0, capacity + 1, ox_tail},
     .egi = {"9.9 0 0 0 0 0 0 0\n", 0, 2, egi_tail},
     .row = {.name = "the OXTS stop fires at its own capacity",
             .dialogue = dialogue,
             .large_capacity = true,
             .out = head,
             .err = "*** too many pts in oxts file, increase maxn\n",
             .status = 1,
             .dif = holding(""),
             .coo = holding("")}},
    // Two OXTS records span 10 to 11 hours; the EGI records inside it reach
    // the capacity, and the loop stops when it comes back for one more.
    // Every accepted record was written before the stop.
    {.test = "EgiStopFiresAtItsOwnCapacity",
     .oxts = {"10 1 2 3 4 5 6\n11 1 2 3 4 5 6\n", 0, 0, ox_tail},
     .egi = {"9.9 0 0 0 0 0 0 0\n", 1, capacity, egi_tail},
     .row = {.name = "the EGI stop fires at its own capacity",
             .dialogue = dialogue,
             .large_capacity = true,
             .out = head + two_records_an_hour_apart + "\n- Reading EGI data\n",
             .err = "*** too many egi pts, increase maxn\n",
             .status = 1,
             .dif = whole_records(capacity),
             .coo = holding("")}},
};

// How gtest shows a row; ctest takes it for the row's name.
void PrintTo(const capacity_case& c, std::ostream* os) { *os << c.test; }

class CapacityBuild : public testing::TestWithParam<capacity_case> {};

// The same paths run at the default capacity under the sanitizers
// (MergeRun.Capacity); at eight times the size they would take minutes there.
TEST_P(CapacityBuild, Run) {
  if (sanitized) GTEST_SKIP() << "runs at 250000 records in the sanitizer build";
  whole_run row = GetParam().row;
  row.oxts = log_text(GetParam().oxts);
  row.egi = log_text(GetParam().egi);
  check_run(row);
}

INSTANTIATE_TEST_SUITE_P(Rows, CapacityBuild, testing::ValuesIn(cases));

}  // namespace
}  // namespace nb::test
