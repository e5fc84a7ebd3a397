// tests/afterword_test.cc: what a merge adds on standard error: the warnings
// after a completed run, and the line after each stop, held to --check.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"
#include "support/journey.h"
#include "support/json_reader.h"
#include "support/whole_run.h"

namespace nb::test {
namespace {

// ---- Logs ------------------------------------------------------------------

// Eight OXTS records 0.1 h apart, channels constant.
std::string oxts_tenths(int odd_record = 0) {
  std::string log;
  for (int k = 0; k < 8; ++k) {
    log += "10." + std::to_string(k) + " 1 2 100 0.5 -0.5 170";
    log += k + 1 == odd_record ? " 8\n" : "\n";
  }
  return log;
}

// Four EGI records spanning 9.9 to 11 h.
const std::string egi_four =
    "9.9 0 0 0 0 0 0 0\n"
    "10.0 1 2 99 0.5 -0.5 172 98\n"
    "10.5 1 2 99 0.5 -0.5 172 98\n"
    "11.0 1 2 99 0.5 -0.5 172 98\n";

// The journey's logs as a writer with decimal commas saves them.
const std::string oxts_commas =
    "10,00 1,0 2,0 100,0 0,5 -0,5 170,0\n"
    "10,50 1,2 2,2 102,0 0,5 -0,5 180,0\n"
    "11,00 1,4 2,4 104,0 0,5 -0,5 -170,0\n";
const std::string egi_commas =
    "9,90 0 0 0 0 0 0 0\n"
    "10,00 0,9 1,9 99,0 0,45 -0,55 172,0 98,0\n"
    "10,50 1,1 2,1 101,0 0,45 -0,55 -178,0 100,0\n"
    "11,00 1,3 2,3 103,0 0,45 -0,55 -170,0 102,0\n";

const std::string closing =
    "navblend: the results are likely wrong; navblend --check with the same dialogue tells why, "
    "with the lines\n";

// The decimal-comma warning about a log of n records, then the closing line.
std::string commas_in(const std::string& file, int n) {
  return "navblend: " + file + ":1:18: warning: " + std::to_string(n) +
         " records written with decimal commas: the merge reads 12,5 as the two values 12 and 5, "
         "so these records get wrong values, and the results with them; write decimal points\n" +
         closing;
}

// ---- After a completed merge ---------------------------------------------------

TEST(Afterword, ValueCountsAndDecimalCommas) {
  const whole_run rows[] = {
      // The EGI log read as the OXTS log keeps an eighth value on every line;
      // the OXTS log read as the EGI log takes each record from two lines.
      {.name = "the two names swapped",
       .oxts = oxts_tenths(),
       .egi = egi_four,
       .dialogue = "oxts.txt\negi.txt\n0 0 t 0\n",
       .out_lines = {"Draped oxts recs output:      2 on navblend.coo"},
       .err = "navblend: egi.txt:1:17: warning: 4 records hold more than the 7 values the merge "
              "reads: the rest of each line is skipped, and the results are as without it; remove "
              "the extra values (the first such line holds 8, as an EGI record does: were the two "
              "names swapped?)\n"
              "navblend: oxts.txt:1:26: warning: 4 records with fewer than 8 values on their lines "
              "completed from the next line, whose own record is lost: values land in the wrong "
              "channels and the results move with them; give every record its 8 values on one "
              "line (the first such line holds 7, as an OXTS record does: were the two names "
              "swapped?)\n" +
              closing,
       .dif = whole_records(3),
       .coo = whole_records(2)},
      {.name = "decimal commas in the OXTS log: said instead of a count",
       .oxts = oxts_commas,
       .out_lines = {"Draped oxts recs output:      3 on navblend.coo"},
       .err = commas_in("oxts.txt", 3),
       .dif = whole_records(3),
       .coo = whole_records(3)},
      {.name = "decimal commas in the EGI log",
       .egi = egi_commas,
       .out_lines = {"Draped oxts recs output:      3 on navblend.coo"},
       .err = commas_in("egi.txt", 4),
       .dif = whole_records(3),
       .coo = whole_records(3)},
      {.name = "a healthy short journey: nothing",
       .out = journey::console(),
       .dif = holding(journey::dif),
       .coo = holding(journey::coo)},
      // One record with an eighth value among eight, one EGI record over two
      // lines among five: one is enough to be told of.
      {.name = "one odd record in each log among many: each told of",
       .oxts = oxts_tenths(3),
       .egi = "9.9 0 0 0 0 0 0 0\n10.0 1 2 99 0.5 -0.5 172 98\n10.3 1 2 99\n 0.5 -0.5 172 98\n"
              "10.5 1 2 99 0.5 -0.5 172 98\n11.0 1 2 99 0.5 -0.5 172 98\n",
       .out_lines = {"Draped oxts recs output:      8 on navblend.coo"},
       .err = "navblend: oxts.txt:3:27: warning: 1 record holds more than the 7 values the merge "
              "reads: the rest of its line is skipped, and the results are as without it; remove "
              "the extra values\n"
              "navblend: egi.txt:3:12: warning: 1 record with fewer than 8 values on its line "
              "completed from the next line, whose own record is lost: values land in the wrong "
              "channels and the results move with them; give every record its 8 values on one "
              "line\n" +
              closing,
       .dif = whole_records(3),
       .coo = whole_records(8)},
      // An altitude of 1234 km overflows F10.3 in the differences, counted
      // as each record is written, the place of the first with its field;
      // the corrected altitudes follow the EGI log's and fit.
      {.name = "altitudes too wide for their field",
       .oxts = "10.00 1.0 2.0 1234567.0 0.5 -0.5 170.0\n10.50 1.2 2.2 1234567.0 0.5 -0.5 180.0\n"
               "11.00 1.4 2.4 1234567.0 0.5 -0.5 -170.0\n",
       .out_lines = {"Draped oxts recs output:      3 on navblend.coo"},
       .err = "navblend: navblend.dif:1:37: warning: 3 values too wide for the record's fields "
              "written as asterisks (the first: altitude): the file cannot hold what the merge "
              "computed there\n" +
              closing,
       .dif = whole_records(3),
       .coo = whole_records(3)},
      {.name = "a log of 9 values a record: the count without a question",
       .egi = "9.90 0 0 0 0 0 0 0 9\n10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0 9\n"
              "10.50 1.1 2.1 101.0 0.45 -0.55 -178.0 100.0 9\n"
              "11.00 1.3 2.3 103.0 0.45 -0.55 -170.0 102.0 9\n",
       .out_lines = {"Draped oxts recs output:      3 on navblend.coo"},
       .err = "navblend: egi.txt:1:20: warning: 4 records hold more than the 8 values the merge "
              "reads: the rest of each line is skipped, and the results are as without it; remove "
              "the extra values\n" +
              closing,
       .dif = whole_records(3),
       .coo = whole_records(3)},
  };
  check_rows(rows);
}

// n OXTS records (n >= 2) from 10.0 to 10.7 h, as oxts_tenths spans, the
// channels constant but for `value` in channel `channel` (2 to 7) of record
// `record`.
std::string oxts_with(int n, int record, int channel, const std::string& value) {
  const char* const channels[] = {"1", "2", "100", "0.5", "-0.5", "170"};
  std::string log;
  for (int k = 1; k <= n; ++k) {
    log += std::to_string(10 + 0.7 * (k - 1) / (n - 1));
    for (int c = 2; c <= 7; ++c)
      log += " " + (k == record && c == channel ? value : channels[c - 2]);
    log += "\n";
  }
  return log;
}

// The series are tested for NaN and infinities two values a step: a value
// at either end of a log of odd or even length must be seen.
TEST(Afterword, ANonFiniteValueIsToldWhereverItStands) {
  const std::string told =
      "navblend: oxts.txt: warning: the log holds NaN or infinite values; every result they "
      "reach is NaN or asterisks\n" +
      closing;
  struct place {
    int n, record, channel;
    const char* value;
  };
  const place places[] = {{8, 8, 7, "inf"}, {7, 7, 2, "nan"},  {7, 1, 4, "-inf"},
                          {8, 1, 3, "nan"}, {8, 4, 6, "-nan"}, {2, 2, 5, "inf"}};
  std::vector<whole_run> rows;
  for (const place& p : places)
    rows.push_back(
        {.name = std::to_string(p.n) + " records, " + p.value + " in record " +
                 std::to_string(p.record) + " channel " + std::to_string(p.channel),
         .oxts = oxts_with(p.n, p.record, p.channel, p.value),
         .egi = egi_four,
         .out_lines = {"Draped oxts recs output:      " + std::to_string(p.n) + " on navblend.coo"},
         .err = told,
         .dif = whole_records(2),
         .coo = whole_records(p.n)});
  rows.push_back({.name = "7 finite records: nothing",
                  .oxts = oxts_with(7, 0, 0, ""),
                  .egi = egi_four,
                  .out_lines = {"Draped oxts recs output:      7 on navblend.coo"},
                  .dif = whole_records(2),
                  .coo = whole_records(7)});
  check_rows(rows);
}

// The times of a log against the day, and an EGI time that is no number:
// what the phases saw as they read must say what a look at the series says.
TEST(Afterword, TimesAgainstTheDay) {
  const std::string past_day =
      "warning: times of 24 h or more that do not go on past midnight: are they seconds?\n";
  // An EGI record with the channels of egi_four at time t.
  auto egi_at = [](const char* t) { return std::string(t) + " 1 2 99 0.5 -0.5 172 98\n"; };
  auto oxts_at = [](std::initializer_list<const char*> hours) {
    std::string log;
    for (const char* t : hours) log += std::string(t) + " 1 2 100 0.5 -0.5 170\n";
    return log;
  };
  const whole_run rows[] = {
      // A NaN time is accepted; the loop reads the record by the general
      // reader, not the plain one.
      {.name = "an accepted EGI time that is NaN",
       .oxts = oxts_tenths(),
       .egi =
           "9.9 0 0 0 0 0 0 0\n" + egi_at("10.0") + egi_at("nan") + egi_at("10.5") + egi_at("10.6"),
       .out_lines = {"Draped oxts recs output:      7 on navblend.coo"},
       .err = "navblend: egi.txt: warning: the log holds NaN or infinite times; every result they "
              "reach is NaN or asterisks\n" +
              closing,
       .dif = whole_records(4),
       .coo = whole_records(7)},
      // A lone OXTS record has no gap to show that its time is NaN: its log
      // is no run of times in order, the record lies in no window and its
      // time stands for no day.
      {.name = "a lone OXTS record whose time is NaN",
       .oxts = oxts_at({"nan"}),
       .egi = "9.9 0 0 0 0 0 0 0\n" + egi_at("10.0") + egi_at("10.5"),
       .out_lines = {"Draped oxts recs output:      0 on navblend.coo"},
       .err =
           "navblend: oxts.txt: warning: the log holds NaN or infinite values; every result they "
           "reach is NaN or asterisks\n"
           "navblend: navblend.coo: warning: no OXTS record lies inside the EGI window: the file "
           "holds no record\n" +
           closing,
       .dif = whole_records(2),
       .coo = whole_records(0)},
      // The first time of 24 h follows one below 24 by six and three
      // minutes; it is repeated, so the one after it follows 24 itself.
      {.name = "times that go on past midnight, 24 h repeated: nothing",
       .oxts = oxts_at({"23.6", "23.7", "23.8", "23.9", "24.0", "24.0", "24.1", "24.2"}),
       .egi = "23.5 0 0 0 0 0 0 0\n" + egi_at("23.7") + egi_at("23.95") + egi_at("24.0") +
              egi_at("24.0") + egi_at("24.15"),
       .out_lines = {"Draped oxts recs output:      7 on navblend.coo"},
       .dif = whole_records(5),
       .coo = whole_records(7)},
      {.name = "times in seconds: both logs and the time fields",
       .oxts = oxts_at({"36000", "36360", "36720", "37080", "37440"}),
       .egi = "35900 0 0 0 0 0 0 0\n" + egi_at("36000") + egi_at("36500") + egi_at("37000"),
       .out_lines = {"Draped oxts recs output:      3 on navblend.coo"},
       .err = "navblend: oxts.txt: " + past_day + "navblend: egi.txt: " + past_day +
              "navblend: navblend.coo: warning: every time field shows asterisks: the times are "
              "not hours of the day\n" +
              closing,
       .dif = whole_records(3),
       .coo = whole_records(3)},
      // EGI times are not checked for order: 25.0 comes 2.5 h after 22.5.
      {.name = "EGI times that step back, 24 h passed by a jump",
       .oxts = oxts_at({"22.0", "22.5", "23.0", "23.5", "24.0", "24.5", "25.0", "25.5"}),
       .egi = "21.9 0 0 0 0 0 0 0\n" + egi_at("22.5") + egi_at("25.0") + egi_at("24.5"),
       .out_lines = {"Draped oxts recs output:      6 on navblend.coo"},
       .err = "navblend: egi.txt: " + past_day + closing,
       .dif = whole_records(3),
       .coo = whole_records(6)},
  };
  check_rows(rows);
}

TEST(Afterword, TheExampleJourneySaysNothing) {
  scratch_dir dir;
  copy_example(dir.path());
  const run_result r = run_navblend(dir.path(), read_file(dir.file("dialogue.txt")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// ---- Every mend, told by the merge as the check tells it -------------------

// Five OXTS records a quarter hour apart; 10.00, 10.50 and 11.00 h are EGI times.
const std::vector<std::string> oxts_quarters = {
    "10.00 1.0 2.0 100.0 0.5 -0.5 170.0", "10.25 1.1 2.1 101.0 0.5 -0.5 175.0",
    "10.50 1.2 2.2 102.0 0.5 -0.5 180.0", "10.75 1.3 2.3 103.0 0.5 -0.5 -175.0",
    "11.00 1.4 2.4 104.0 0.5 -0.5 -170.0"};
const std::vector<std::string> egi_halves = {
    "9.90 0 0 0 0 0 0 0", "10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0",
    "10.50 1.1 2.1 101.0 0.45 -0.55 -178.0 100.0", "11.00 1.3 2.3 103.0 0.45 -0.55 -170.0 102.0"};

// The records as lines of a log, record k (from 1) replaced when given.
std::string log_of(std::vector<std::string> records, std::size_t k = 0, std::string record = {}) {
  if (k > 0) records[k - 1] = std::move(record);
  std::string log;
  for (const std::string& r : records) log += r + "\n";
  return log;
}

// A record's values joined by commas, the k-th (from 1) left empty.
std::string with_empty(const std::string& record, int k) {
  std::string out;
  std::size_t at = 0;
  for (int v = 1; at != std::string::npos; ++v) {
    const std::size_t end = record.find(' ', at);
    if (v > 1) out += ',';
    if (v != k) out += record.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? end : end + 1;
  }
  return out;
}

// What the merge says of one mend: the place and how its words begin.
struct told {
  std::string place;  // FILE:LINE:COLUMN
  std::string words;
};

struct mend_row {
  std::string name;
  std::string oxts = log_of(oxts_quarters);
  std::string egi = log_of(egi_halves);
  std::vector<told> want;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The finding kinds the accounts give, and the journey's plausibility.
const std::set<std::string> mend_kinds = {
    "empty_value",   "value_count", "extra_values",      "value_slash", "last_incomplete",
    "decimal_comma", "asterisks",   "positions_unshown", "radians",     "longitude_seam"};

// Each row: the merge completes with status 0 and says exactly the lines
// wanted, then the closing line; --check says the same lines (text), and
// its JSON findings of the accounts' kinds are those lines, no more; a run
// with --strict ends with status 3 and leaves the same result files.
void check_mends(const mend_row& row) {
  SCOPED_TRACE(row.name);
  scratch_dir dir;
  write_file(dir.file("oxts.txt"), row.oxts);
  write_file(dir.file("egi.txt"), row.egi);
  const run_result merge = run_navblend(dir.path(), journey::dialogue);
  ASSERT_EQ(merge.status, 0) << merge.err;
  std::vector<std::string> said = lines_of(merge.err);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back() + "\n", closing);
  said.pop_back();
  ASSERT_EQ(said.size(), row.want.size()) << merge.err;
  for (std::size_t k = 0; k < said.size(); ++k) {
    const std::string lead = "navblend: " + row.want[k].place + ": warning: " + row.want[k].words;
    EXPECT_TRUE(said[k].starts_with(lead)) << said[k] << "\nwanted: " << lead;
    said[k].erase(0, std::string_view("navblend: ").size());
  }
  std::sort(said.begin(), said.end());

  const run_result text = run_program(NAVBLEND_BIN, {"--check"}, dir.path(), journey::dialogue);
  EXPECT_EQ(text.status, 1);
  const std::vector<std::string> found = lines_of(text.out);
  for (const std::string& line : said)
    EXPECT_NE(std::find(found.begin(), found.end(), line), found.end()) << line << "\n" << text.out;

  const run_result json =
      run_program(NAVBLEND_BIN, {"--check", "--format=json"}, dir.path(), journey::dialogue);
  std::string why;
  const auto doc = read_json(json.out, &why);
  ASSERT_TRUE(doc.has_value()) << why;
  std::vector<std::string> listed;
  for (const json_value& f : (*doc)["findings"].items) {
    if (!mend_kinds.contains(f["kind"].text)) continue;
    std::string place = f["file"].text;
    for (const char* at : {"line", "column"})
      if (!f[at].is_null()) place += ":" + f[at].text;
    listed.push_back(place + ": " + f["severity"].text + ": " + f["text"].text);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, said);
  EXPECT_EQ((*doc)["status"].number, 1);
  // --strict fails the check on these warnings as it fails the merge.
  const run_result strict_json = run_program(NAVBLEND_BIN, {"--check", "--strict", "--format=json"},
                                             dir.path(), journey::dialogue);
  EXPECT_EQ(strict_json.status, 3);
  const auto strict_doc = read_json(strict_json.out, &why);
  ASSERT_TRUE(strict_doc.has_value()) << why;
  EXPECT_EQ((*strict_doc)["status"].number, 3);

  const std::string dif = read_file(dir.file("navblend.dif"));
  const std::string coo = read_file(dir.file("navblend.coo"));
  const run_result strict = run_program(NAVBLEND_BIN, {"--strict"}, dir.path(), journey::dialogue);
  EXPECT_EQ(strict.status, 3);
  EXPECT_EQ(strict.err, merge.err);
  EXPECT_EQ(read_file(dir.file("navblend.dif")), dif);
  EXPECT_EQ(read_file(dir.file("navblend.coo")), coo);
}

TEST(Afterword, EveryMendIsToldAsTheCheckTellsIt) {
  // The values of the EGI record before the one with an empty value, as
  // the shortest text that reads back the same.
  const char* const egi_before[] = {"", "10", "0.9", "1.9", "99", "0.45", "-0.55", "172", "98"};
  const char* const names[] = {"",      "time", "latitude", "longitude",      "altitude",
                               "pitch", "roll", "heading",  "second altitude"};
  const char* const ordinals[] = {"", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"};
  std::vector<mend_row> rows;
  // An empty time at the first OXTS record keeps 0: no time goes back. An
  // empty last value is no null: the comma before it is the last separator,
  // and the read goes on to the next line for the value.
  for (int c = 1; c <= 7; ++c) {
    const std::size_t k = c == 1 ? 1 : 3;
    const std::string record = with_empty(oxts_quarters[k - 1], c);
    const std::size_t column = c == 1 ? 1 : c == 7 ? record.size() + 1 : record.find(",,") + 2;
    const std::string place = "oxts.txt:" + std::to_string(k) + ":" + std::to_string(column);
    rows.push_back({.name = "an empty OXTS value in channel " + std::to_string(c),
                    .oxts = log_of(oxts_quarters, k, record),
                    .want = {{place, c == 7 ? "1 record with fewer than 7 values on its line "
                                            : std::string("1 empty value read as 0 (") + names[c] +
                                                  ", the " + ordinals[c] + " value): "}}});
  }
  for (int c = 1; c <= 8; ++c) {
    const std::string record = with_empty(egi_halves[2], c);
    const std::size_t column = c == 1 ? 1 : c == 8 ? record.size() + 1 : record.find(",,") + 2;
    rows.push_back(
        {.name = "an empty EGI value in channel " + std::to_string(c),
         .egi = log_of(egi_halves, 3, record),
         .want = {{"egi.txt:3:" + std::to_string(column),
                   c == 8 ? "1 record with fewer than 8 values on its line "
                          : std::string("1 empty value left as ") + egi_before[c] + " (" +
                                names[c] + ", the " + ordinals[c] + " value), "}}});
  }
  const std::string completed = "1 record with fewer than 7 values on its line completed ";
  rows.push_back({.name = "a short OXTS record between EGI times",
                  .oxts = log_of(oxts_quarters, 2, "10.25 1.1 2.1 101.0 0.5 -0.5"),
                  .want = {{"oxts.txt:2:29", completed}}});
  rows.push_back({.name = "a short OXTS record at an EGI time",
                  .oxts = log_of(oxts_quarters, 3, "10.50 1.2 2.2 102.0 0.5 -0.5"),
                  .want = {{"oxts.txt:3:29", completed}}});
  rows.push_back({.name = "a short last OXTS record",
                  .oxts = log_of(oxts_quarters, 5, "11.00 1.4 2.4 104.0"),
                  .want = {{"oxts.txt:5:1",
                            "the last record holds only 4 of 7 values and the "
                            "log ends there: the merge drops it; "}}});
  rows.push_back({.name = "a short EGI record between others",
                  .egi = log_of(egi_halves, 3, "10.50 1.1 2.1 101.0 0.45 -0.55 -178.0"),
                  .want = {{"egi.txt:3:38", "1 record with fewer than 8 values on its line "}}});
  rows.push_back({.name = "a short last EGI record",
                  .egi = log_of(egi_halves, 4, "11.00 1.3 2.3 103.0"),
                  .want = {{"egi.txt:4:1",
                            "the last record holds only 4 of 8 values and the "
                            "log ends there: the merge drops it, though "}}});
  rows.push_back({.name = "extra values in both logs",
                  .oxts = log_of(oxts_quarters, 4, oxts_quarters[3] + " 7 8"),
                  .egi = log_of(egi_halves, 2, egi_halves[1] + " 9"),
                  .want = {{"oxts.txt:4:37", "1 record holds more than the 7 values "},
                           {"egi.txt:2:42", "1 record holds more than the 8 values "}}});
  rows.push_back({.name = "records ended by a slash in both logs",
                  .oxts = log_of(oxts_quarters, 2, "10.25 1.1 2.1 101.0 /"),
                  .egi = log_of(egi_halves, 3, "10.50 1.1 2.1 101.0 0.45 / 7"),
                  .want = {{"oxts.txt:2:21",
                            "1 record ends its values at a slash (the first "
                            "after 4 of 7): the merge keeps 0 for the rest"},
                           {"egi.txt:3:26",
                            "1 record ends its values at a slash (the first "
                            "after 5 of 8): the merge keeps the previous "}}});
  // The journey as a whole: positions in metres, angles in radians, a
  // track across the 180 degree meridian.
  std::vector<std::string> projected = oxts_quarters;
  for (std::string& r : projected) r.replace(6, 3, "5761234.5");
  rows.push_back({.name = "projected coordinates",
                  .oxts = log_of(projected),
                  .want = {{"oxts.txt",
                            "5 of the 5 positions are too large for the result "
                            "fields "}}});
  std::string radians_log, radians_egi = "9.9 0 0 0 0 0 0 0\n";
  for (int k = 0; k < 150; ++k)
    radians_log += std::to_string(10 + k / 1000.0) + " 0.9 0.07 1 0 0 1.2\n";
  for (int k = 0; k < 15; ++k)
    radians_egi += std::to_string(10 + k / 100.0) + " 0.9 0.07 1 0 0 1.2 1\n";
  rows.push_back({.name = "angles in radians",
                  .oxts = radians_log,
                  .egi = radians_egi,
                  .want = {{"oxts.txt",
                            "every latitude, longitude and heading of the 150 "
                            "records lies within 2 pi: "}}});
  rows.push_back({.name = "a track across the 180 degree meridian",
                  .oxts = "10.00 1.0 179.6 100 0.5 -0.5 170\n10.25 1.1 179.8 101 0.5 -0.5 175\n"
                          "10.50 1.2 -179.9 102 0.5 -0.5 180\n"
                          "11.00 1.4 -179.5 104 0.5 -0.5 -170\n",
                  .egi = "9.90 0 0 0 0 0 0 0\n10.00 1.0 179.6 99 0.45 -0.55 172 98\n"
                         "10.40 1.1 179.9 101 0.45 -0.55 -178 100\n"
                         "11.00 1.3 -179.5 103 0.45 -0.55 -170 102\n",
                  .want = {{"egi.txt",
                            "1 EGI record (at 10.4 h) lies between two OXTS records "
                            "on either side of the 180 degree meridian: "}}});
  rows.push_back({.name = "two empty values and a repeat of nulls in one record",
                  .oxts = log_of(oxts_quarters, 2, "10.25,,,101.0,2*,175.0"),
                  .want = {{"oxts.txt:2:7", "4 empty values read as 0 (latitude, the 2nd "}}});
  for (const mend_row& row : rows) check_mends(row);
}

// ---- The lines after the stops, against the check -----------------------------

// The first line of text holding `lead`, from lead on; empty when none does.
std::string line_from(const std::string& text, std::string_view lead) {
  const std::size_t at = text.find(lead);
  if (at == std::string::npos) return {};
  return text.substr(at, text.find('\r', at) - at);
}

// The number after `lead` in text; -1 when there is none.
long number_after(const std::string& text, std::string_view lead) {
  const std::size_t at = text.find(lead);
  if (at == std::string::npos) return -1;
  return std::stol(text.substr(at + lead.size()));
}

struct capacity_case {
  const char* name;
  std::string oxts = journey::oxts;
  std::string egi = journey::egi;
  int capacity;
  std::string line;  // the merge's line after its stop
};

// A log past the capacity: the merge reads on through the phase's loop and
// names the capacity the check names; a run with it passes the stop.
TEST(Afterword, TheCapacityThatTakesTheLogIsTheChecks) {
  // EGI: the first record, then six inside the span 10 to 11 h, one past it
  // and records the loop never reaches (one of them no number at all).
  const std::string egi_long =
      "9.9 0 0 0 0 0 0 0\n10.1 1 2 3 4 5 6 7\n10.2 1 2 3 4 5 6 7\n9.95 0 0 0 0 0 0 0\n"
      "10.3 1 2 3 4 5 6 7\n10.4 1 2 3\n 4 5 6 7\n10.5 1 2 3 4 5 6 7\n10.6 1 2 3 4 5 6 7\n"
      "11.5 0 0 0 0 0 0 0\n10.7 1 2 3 4 5 6 7\nno number\n";
  const capacity_case rows[] = {
      {.name = "OXTS: every record past the stop counts",
       .oxts = oxts_tenths(),
       .capacity = 5,
       .line = "navblend: oxts.txt: 8 records; navblend --capacity 8 takes the log"},
      {.name = "OXTS: blank lines and a record over two lines after the stop",
       .oxts = "10.0 1 2 3 4 5 6\n10.1 1 2 3 4 5 6\n10.2 1 2 3 4 5 6\n10.3 1 2 3 4 5 6\n\n"
               "10.4 1 2 3\n4 5 6\n\n10.5 1 2 3 4 5 6\n",
       .capacity = 3,
       .line = "navblend: oxts.txt: 6 records; navblend --capacity 6 takes the log"},
      {.name = "EGI: records inside the span, up to the first past it",
       .egi = egi_long,
       .capacity = 3,
       .line = "navblend: egi.txt: 6 records lie inside the OXTS span; navblend --capacity 7 "
               "takes the log"},
  };
  for (const capacity_case& c : rows) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), c.oxts);
    write_file(dir.file("egi.txt"), c.egi);
    const std::string cap = "--capacity=" + std::to_string(c.capacity);
    const run_result merge = run_program(NAVBLEND_BIN, {cap}, dir.path(), journey::dialogue);
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(line_from(merge.err, "navblend: "), c.line);
    const run_result check =
        run_program(NAVBLEND_BIN, {"--check", cap}, dir.path(), journey::dialogue);
    const long named = number_after(merge.err, "navblend --capacity ");
    EXPECT_EQ(number_after(check.out, "run it with --capacity "), named) << check.out;
    const run_result larger = run_program(NAVBLEND_BIN, {"--capacity", std::to_string(named)},
                                          dir.path(), journey::dialogue);
    EXPECT_EQ(larger.err.find("increase maxn"), std::string::npos) << larger.err;
  }
}

// A value the count cannot read: how many records there are at least, and
// no capacity.
TEST(Afterword, ACountCutShortSaysAtLeast) {
  const whole_run rows[] = {
      {.name = "an OXTS value past the stop that no number reads",
       .oxts = "10.0 1 2 3 4 5 6\n10.1 1 2 3 4 5 6\n10.2 1 2 3 4 5 6\n10.3 1 2 3 4 5 6\n"
               "10.4 1 2 3 x 5 6\n10.5 1 2 3 4 5 6\n",
       .args = {"--capacity=3"},
       .out = "- EGI_OXTS -\ndraping time constant OXTS to EGI (sec):    0.0\n\n"
              "- Reading OXTS data\n",
       .err = "*** too many pts in oxts file, increase maxn\n"
              "navblend: oxts.txt: at least 4 records\n",
       .status = 1,
       .dif = holding(""),
       .coo = holding("")},
  };
  check_rows(rows);
}

struct inversion_case {
  const char* name;
  std::string oxts;
  long line;  // of the record whose time goes back
};

// The line after a time inversion names the record where the check puts
// the stop, however the records lie on the lines.
TEST(Afterword, TheTimeInversionsLineIsTheChecks) {
  const inversion_case rows[] = {
      {.name = "one record a line",
       .oxts = "10 1 2 3 4 5 6\n11 1 2 3 4 5 6\n10.5 1 2 3 4 5 6\n",
       .line = 3},
      {.name = "blank lines and a record over two lines before it",
       .oxts = "10 1 2 3 4 5 6\n\n  \n10.2 1 2 3\n 4 5 6\n11 1 2 3 4 5 6\n10.5 1 2 3 4 5 6\n",
       .line = 7},
      {.name = "the record itself over two lines: where it begins",
       .oxts = "10 1 2 3 4 5 6\r\n11 1 2 3 4 5 6\r\n\r\n10.5 1 2\r\n3 4 5 6\r\n",
       .line = 4},
  };
  for (const inversion_case& c : rows) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), c.oxts);
    write_file(dir.file("egi.txt"), journey::egi);
    const run_result merge = run_program(NAVBLEND_BIN, {}, dir.path(), journey::dialogue);
    EXPECT_EQ(merge.status, 1);
    const std::string where = "oxts.txt:" + std::to_string(c.line) + ":";
    EXPECT_EQ(merge.err, " *** time inversion\r\nnavblend: " + where + " this record\r\n");
    const run_result check = run_program(NAVBLEND_BIN, {"--check"}, dir.path(), journey::dialogue);
    EXPECT_TRUE(check.out.starts_with(where + " error: *** time inversion")) << check.out;
  }
}

}  // namespace
}  // namespace nb::test
