// tests/read_test.cc: cutting records, name lines, free-format reads and
// their error reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/fixtures.h"
#include "textio/decimal.h"
#include "textio/free_in.h"
#include "textio/number_in.h"
#include "textio/plain_in.h"
#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {
namespace {

using records = std::vector<std::string>;

// Every record of a source, cut with a first buffer of `block` bytes from a
// source that hands out `chunk` bytes a call.
records cut_all(std::string_view bytes, bool console, std::size_t block, std::size_t chunk) {
  read_state s;
  memory_bytes src{bytes, chunk};
  records out;
  while (auto r = cut_record(s, console, &pull_memory, &src, block)) out.emplace_back(*r);
  return out;
}

struct cut_case {
  const char* name;
  bool console;
  std::string_view bytes;
  records want;
};

const cut_case cut_cases[] = {
    {.name = "console: LF lines", .console = true, .bytes = "ab\ncd\n", .want = {"ab", "cd"}},
    {.name = "console: CR LF loses the CR",
     .console = true,
     .bytes = "ab\r\ncd\r\n",
     .want = {"ab", "cd"}},
    {.name = "console: only the CR before LF goes",
     .console = true,
     .bytes = "a\rb\r\r\n",
     .want = {"a\rb\r"}},
    {.name = "console: a last CR without LF stays",
     .console = true,
     .bytes = "ab\r",
     .want = {"ab\r"}},
    {.name = "console: last line without LF",
     .console = true,
     .bytes = "ab\ncd",
     .want = {"ab", "cd"}},
    {.name = "console: empty lines are records",
     .console = true,
     .bytes = "\n\nx\n\n",
     .want = {"", "", "x", ""}},
    {.name = "console: empty source", .console = true, .bytes = "", .want = {}},
    {.name = "console: Ctrl-Z ends the input",
     .console = true,
     .bytes = "ab\ncd\x1a"
              "ef\ngh\n",
     .want = {"ab", "cd"}},
    {.name = "console: Ctrl-Z first",
     .console = true,
     .bytes = "\x1a"
              "ab\n",
     .want = {}},
    {.name = "console: Ctrl-Z after a line end",
     .console = true,
     .bytes = "ab\n\x1a\n",
     .want = {"ab"}},
    {.name = "log: CR LF", .console = false, .bytes = "1 2\r\n3 4\r\n", .want = {"1 2", "3 4"}},
    {.name = "log: LF", .console = false, .bytes = "1 2\n3 4\n", .want = {"1 2", "3 4"}},
    {.name = "log: a CR ends the record, the rest to LF is lost",
     .console = false,
     .bytes = "1 2 3\r4 5\n6\n",
     .want = {"1 2 3", "6"}},
    {.name = "log: CR-only lines give the first line only",
     .console = false,
     .bytes = "a\rb\rc\r",
     .want = {"a"}},
    {.name = "log: CR CR LF", .console = false, .bytes = "a\r\r\nb", .want = {"a", "b"}},
    {.name = "log: last line without terminator",
     .console = false,
     .bytes = "a\nb",
     .want = {"a", "b"}},
    {.name = "log: empty lines after the last record",
     .console = false,
     .bytes = "a\r\n\r\n\r\n",
     .want = {"a", "", ""}},
    {.name = "log: a lone CR at the end", .console = false, .bytes = "a\n\r", .want = {"a", ""}},
    {.name = "log: Ctrl-Z is an ordinary byte",
     .console = false,
     .bytes = "a\x1a\nb\n",
     .want = {"a\x1a", "b"}},
    {.name = "log: empty source", .console = false, .bytes = "", .want = {}},
};

TEST(CutRecord, Table) {
  // Buffers and chunks small enough that records straddle every boundary.
  const std::size_t shapes[][2] = {{1, 1}, {2, 3}, {3, 1}, {5, 2}, {input_block, SIZE_MAX}};
  for (const auto& c : cut_cases) {
    for (const auto& sh : shapes) {
      SCOPED_TRACE(testing::Message() << c.name << ", block " << sh[0] << ", chunk " << sh[1]);
      EXPECT_EQ(cut_all(c.bytes, c.console, sh[0], sh[1]), c.want);
    }
  }
}

TEST(CutRecord, LongRecordIsWholeAndTheBufferGrowsOnlyForIt) {
  const std::string long_line(100000, '7');
  const std::string bytes = "1\n" + long_line + "\n2\n";
  read_state s;
  memory_bytes src{bytes, 4096};
  EXPECT_EQ(cut_record(s, false, &pull_memory, &src, 64), "1");
  EXPECT_EQ(s.cap, 64u);
  EXPECT_EQ(cut_record(s, false, &pull_memory, &src, 64), long_line);
  EXPECT_GE(s.cap, long_line.size());
  EXPECT_LE(s.cap, 2 * (long_line.size() + 1));
  EXPECT_EQ(cut_record(s, false, &pull_memory, &src, 64), "2");
  EXPECT_EQ(cut_record(s, false, &pull_memory, &src, 64), std::nullopt);
}

TEST(CutRecord, ManyShortRecordsKeepTheFirstBuffer) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += "12.5 -3 7\r\n";
  read_state s;
  memory_bytes src{bytes, 1000};
  int n = 0;
  while (auto r = cut_record(s, false, &pull_memory, &src, 64)) {
    ASSERT_EQ(*r, "12.5 -3 7");
    ++n;
  }
  EXPECT_EQ(n, 5000);
  EXPECT_EQ(s.cap, 64u);
}

// Bytes skipped after a CR need no room: a long stretch of them leaves the
// buffer as it was.
TEST(CutRecord, SkippedBytesDoNotGrowTheBuffer) {
  const std::string bytes = "a\r" + std::string(50000, 'x') + "\nb\n";
  read_state s;
  memory_bytes src{bytes, 100};
  EXPECT_EQ(cut_record(s, false, &pull_memory, &src, 16), "a");
  EXPECT_EQ(cut_record(s, false, &pull_memory, &src, 16), "b");
  EXPECT_EQ(s.cap, 16u);
}

TEST(CutRecord, ConsoleReadsNothingAfterCtrlZ) {
  const std::string_view bytes =
      "ab\n\x1a"
      "cd\nef\n";
  read_state s;
  memory_bytes src{bytes, 1};
  EXPECT_EQ(cut_record(s, true, &pull_memory, &src), "ab");
  EXPECT_EQ(cut_record(s, true, &pull_memory, &src), std::nullopt);
  EXPECT_EQ(cut_record(s, true, &pull_memory, &src), std::nullopt);
  EXPECT_EQ(src.rest, "cd\nef\n");
}

// A unit whose source is a file holding the given bytes, as the reader sees
// an active unit.
class unit_on_bytes {
 public:
  unit_on_bytes(std::string_view bytes, unit_kind kind, int number = 10) {
    test::write_file(dir_.file("src"), bytes);
    u.number = number;
    u.kind = kind;
    u.state = unit_state::active;
    u.handle = ::open(dir_.file("src").c_str(), O_RDONLY);
  }
  ~unit_on_bytes() { ::close(static_cast<int>(u.handle)); }
  unit u;

 private:
  test::scratch_dir dir_;
};

std::string padded(std::string_view s) { return std::string(s) + std::string(72 - s.size(), ' '); }

TEST(ReadText, NameLines) {
  const std::string eighty(80, 'n');
  struct text_case {
    const char* name;
    std::string bytes;
    std::string want;
    const char* then;  // the name the next read gets, if any
  };
  const text_case cases[] = {
      {.name = "ten characters",
       .bytes = "egi_10.txt\n",
       .want = padded("egi_10.txt"),
       .then = nullptr},
      {.name = "empty line", .bytes = "\nx\n", .want = std::string(72, ' '), .then = "x"},
      {.name = "80 characters",
       .bytes = eighty + "\nnext\n",
       .want = eighty.substr(0, 72),
       .then = "next"},
      {.name = "a tab inside", .bytes = "a\tb.txt\n", .want = padded("a\tb.txt"), .then = nullptr},
      {.name = "ended by CR LF",
       .bytes = "oxts.txt\r\nnext\r\n",
       .want = padded("oxts.txt"),
       .then = "next"},
      {.name = "blanks, quotes and commas stay",
       .bytes = " 'a, b' \n",
       .want = padded(" 'a, b' "),
       .then = nullptr},
      {.name = "last line without LF", .bytes = "x.txt", .want = padded("x.txt"), .then = nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unit_on_bytes src(c.bytes, unit_kind::std_input, 5);
    char name[72];
    read_text(src.u, name, sizeof name);
    EXPECT_EQ(std::string_view(name, sizeof name), c.want);
    if (c.then == nullptr) continue;
    read_text(src.u, name, sizeof name);
    EXPECT_EQ(std::string_view(name, sizeof name), padded(c.then));
  }
}

// Free-format reads over records in memory. An item not stored keeps `old`.
constexpr double old = 99.25;
constexpr std::int32_t old_logical = 7;

struct listed_records {
  std::vector<std::string_view> recs;
  std::size_t next = 0;
  static std::optional<std::string_view> take(void* ctx) {
    auto& l = *static_cast<listed_records*>(ctx);
    if (l.next == l.recs.size()) return std::nullopt;
    return l.recs[l.next++];
  }
};

enum class shape { parameter, oxts };

struct free_case {
  const char* name;
  shape items;
  std::vector<std::string_view> recs;
  std::vector<double> want;  // the logical of a parameter read as 1, 0 or old_logical
  int err = 0;
  bool eof = false;
  std::size_t taken = 1;       // records the read took
  std::string_view text = {};  // for 171, 173, 176
  std::size_t column = 0;      // for 173
};

const double o = old;
const double ol = old_logical;

const free_case free_cases[] = {
    {.name = "parameters on one line",
     .items = shape::parameter,
     .recs = {"1.0 2.0 t 30"},
     .want = {1, 2, 1, 30}},
    {.name = "commas and a dotted logical",
     .items = shape::parameter,
     .recs = {"1.0, 2.0, .FALSE., 30"},
     .want = {1, 2, 0, 30}},
    {.name = "one read over two lines",
     .items = shape::parameter,
     .recs = {"1.0 2.0", "T 30"},
     .want = {1, 2, 1, 30},
     .taken = 2},
    {.name = "two null values",
     .items = shape::parameter,
     .recs = {",,T,60"},
     .want = {o, o, 1, 60}},
    {.name = "a repeat of nulls",
     .items = shape::parameter,
     .recs = {"2*,T,60"},
     .want = {o, o, 1, 60}},
    {.name = "a number where the logical goes",
     .items = shape::parameter,
     .recs = {"1.0 2.0 1 30"},
     .want = {1, 2, ol, o},
     .err = 1202},
    {.name = "values after the last item are skipped",
     .items = shape::oxts,
     .recs = {"1 2 3 4 5 6 7 8 9", "10"},
     .want = {1, 2, 3, 4, 5, 6, 7}},
    {.name = "5 values, then 4",
     .items = shape::oxts,
     .recs = {"1 2 3 4 5", "6 7 8 9"},
     .want = {1, 2, 3, 4, 5, 6, 7},
     .taken = 2},
    {.name = "a repeated value",
     .items = shape::oxts,
     .recs = {"3*0.5 1 2 3 4"},
     .want = {0.5, 0.5, 0.5, 1, 2, 3, 4}},
    {.name = "a slash ends the read",
     .items = shape::oxts,
     .recs = {"10.5 1 2 / 7 7"},
     .want = {10.5, 1, 2, o, o, o, o}},
    {.name = "exponent forms",
     .items = shape::oxts,
     .recs = {"1.5D2 1.5d2 1.5Q2 1.5E+2 1.5+2 -.5 +"},
     .want = {150, 150, 150, 150, 150, -0.5, 0.0}},
    {.name = "a second point",
     .items = shape::oxts,
     .recs = {"1.2.3"},
     .want = {o, o, o, o, o, o, o},
     .err = 173,
     .text = ".",
     .column = 4},
    {.name = "a comma separates",
     .items = shape::oxts,
     .recs = {"12,5 1 2 3 4 5"},
     .want = {12, 5, 1, 2, 3, 4, 5}},
    {.name = "tabs separate",
     .items = shape::oxts,
     .recs = {"1\t2\t 3 4\t5 6 7"},
     .want = {1, 2, 3, 4, 5, 6, 7}},
    {.name = "blank and empty lines supply nothing",
     .items = shape::oxts,
     .recs = {"1 2", "", " \t ", "3 4 5 6 7"},
     .want = {1, 2, 3, 4, 5, 6, 7},
     .taken = 4},
    {.name = "a token ends at the line end",
     .items = shape::oxts,
     .recs = {"1 2 3 4 5 1", "2"},
     .want = {1, 2, 3, 4, 5, 1, 2},
     .taken = 2},
    {.name = "a comma after a comma is a null",
     .items = shape::oxts,
     .recs = {"1,,3 , ,5 6 7 8"},
     .want = {1, o, 3, o, 5, 6, 7}},
    {.name = "a comma after a blank-separated value",
     .items = shape::oxts,
     .recs = {"1 ,2 3 4 5 6 7"},
     .want = {1, 2, 3, 4, 5, 6, 7}},
    {.name = "nulls at the end of a line go on on the next",
     .items = shape::oxts,
     .recs = {"1 2*", "5 6 7 8"},
     .want = {1, o, o, 5, 6, 7, 8},
     .taken = 2},
    {.name = "a blank after r* is consumed",
     .items = shape::oxts,
     .recs = {"2* 3 4 5 6 7"},
     .want = {o, o, 3, 4, 5, 6, 7}},
    {.name = "a comma after r* separates",
     .items = shape::oxts,
     .recs = {"2*,3,4,5,6,7"},
     .want = {o, o, 3, 4, 5, 6, 7}},
    {.name = "r* then a slash",
     .items = shape::oxts,
     .recs = {"1 2*/ 5"},
     .want = {1, o, o, o, o, o, o}},
    {.name = "a token ending in a slash",
     .items = shape::oxts,
     .recs = {"5/ 6"},
     .want = {5, o, o, o, o, o, o}},
    {.name = "a repeat ending in a slash",
     .items = shape::oxts,
     .recs = {"3*2/ 6"},
     .want = {2, 2, 2, o, o, o, o}},
    {.name = "a token ending in a comma",
     .items = shape::oxts,
     .recs = {"5,6,7,8,9,10,11,"},
     .want = {5, 6, 7, 8, 9, 10, 11}},
    {.name = "a repeat beyond the items is dropped",
     .items = shape::oxts,
     .recs = {"9*1", "2"},
     .want = {1, 1, 1, 1, 1, 1, 1}},
    // A repeated value is converted again for each item, as that item's type.
    {.name = "a repeat across types",
     .items = shape::parameter,
     .recs = {"2*3 2*.t."},
     .want = {3, 3, 1, o},
     .err = 173,
     .text = "t",
     .column = 8},
    {.name = "the source ends inside the read",
     .items = shape::oxts,
     .recs = {"1 2 3 4"},
     .want = {1, 2, 3, 4, o, o, o},
     .eof = true},
    {.name = "no record at all",
     .items = shape::oxts,
     .recs = {},
     .want = {o, o, o, o, o, o, o},
     .eof = true,
     .taken = 0},
    {.name = "only empty lines left",
     .items = shape::oxts,
     .recs = {"", ""},
     .want = {o, o, o, o, o, o, o},
     .eof = true,
     .taken = 2},
    // Errors, with what their reports show.
    {.name = "a quote",
     .items = shape::oxts,
     .recs = {"1 'a'"},
     .want = {1, o, o, o, o, o, o},
     .err = 182},
    {.name = "a double quote",
     .items = shape::oxts,
     .recs = {"\"a\""},
     .want = {o, o, o, o, o, o, o},
     .err = 182},
    {.name = "a parenthesis",
     .items = shape::oxts,
     .recs = {"(1,2)"},
     .want = {o, o, o, o, o, o, o},
     .err = 184},
    {.name = "a star without a count",
     .items = shape::oxts,
     .recs = {"*5"},
     .want = {o, o, o, o, o, o, o},
     .err = 185},
    {.name = "a count of 0",
     .items = shape::oxts,
     .recs = {"0*5"},
     .want = {o, o, o, o, o, o, o},
     .err = 185},
    {.name = "a negative count",
     .items = shape::oxts,
     .recs = {"-2*5"},
     .want = {o, o, o, o, o, o, o},
     .err = 185},
    {.name = "a count beyond 32 bits",
     .items = shape::oxts,
     .recs = {"2147483648*1"},
     .want = {o, o, o, o, o, o, o},
     .err = 171,
     .text = "2147483648"},
    {.name = "a point in a count",
     .items = shape::oxts,
     .recs = {"1 1.5*2"},
     .want = {1, o, o, o, o, o, o},
     .err = 173,
     .text = ".",
     .column = 4},
    {.name = "a quote after r*",
     .items = shape::oxts,
     .recs = {"2*'x'"},
     .want = {o, o, o, o, o, o, o},
     .err = 182},
    {.name = "a parenthesis after r*",
     .items = shape::oxts,
     .recs = {"2*(1)"},
     .want = {o, o, o, o, o, o, o},
     .err = 184},
    {.name = "a star after r*",
     .items = shape::oxts,
     .recs = {"2**1"},
     .want = {o, o, o, o, o, o, o},
     .err = 185},
    {.name = "a second star",
     .items = shape::oxts,
     .recs = {"2*3*4"},
     .want = {o, o, o, o, o, o, o},
     .err = 173,
     .text = "*",
     .column = 4},
    {.name = "a letter in a value",
     .items = shape::oxts,
     .recs = {"1 2 12x4"},
     .want = {1, 2, o, o, o, o, o},
     .err = 173,
     .text = "x",
     .column = 7},
    {.name = "a letter keeps its case",
     .items = shape::oxts,
     .recs = {"1X"},
     .want = {o, o, o, o, o, o, o},
     .err = 173,
     .text = "X",
     .column = 2},
    {.name = "out of range, as written",
     .items = shape::oxts,
     .recs = {"1 1.0E400"},
     .want = {1, o, o, o, o, o, o},
     .err = 176,
     .text = "1.0E400"},
    {.name = "an error on the second line",
     .items = shape::oxts,
     .recs = {"1 2", " 3 x"},
     .want = {1, 2, 3, o, o, o, o},
     .err = 173,
     .taken = 2,
     .text = "x",
     .column = 4},
};

TEST(ParseFree, Table) {
  for (const auto& c : free_cases) {
    SCOPED_TRACE(c.name);
    double r[7] = {old, old, old, old, old, old, old};
    std::int32_t flag = old_logical;
    std::vector<in_item> items;
    if (c.items == shape::parameter)
      items = {&r[0], &r[1], &flag, &r[3]};
    else
      items = {&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6]};
    listed_records src{c.recs};
    const free_outcome out = parse_free({&listed_records::take, &src}, items);
    EXPECT_EQ(static_cast<int>(out.err), c.err);
    EXPECT_EQ(out.end_of_file, c.eof);
    EXPECT_EQ(src.next, c.taken);
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const bool logical = c.items == shape::parameter && i == 2;
      SCOPED_TRACE(testing::Message() << "item " << i + 1);
      if (logical)
        EXPECT_EQ(flag, static_cast<std::int32_t>(c.want[i]));
      else
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r[i]), std::bit_cast<std::uint64_t>(c.want[i]))
            << r[i];
    }
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(out.column, c.column);
    if (c.err == 173) {
      ASSERT_GE(out.column, 1u);
      EXPECT_EQ(out.record, c.recs[c.taken - 1]);
    }
  }
}

template <std::size_t n>
std::vector<in_item> real_items(double (&v)[n]) {
  std::vector<in_item> items;
  for (double& x : v) items.emplace_back(&x);
  return items;
}

// The ends of a log, read the way the program reads one: one read per call
// through a real unit, end of file returned.
TEST(ReadFree, LogsEndingsThroughAUnit) {
  struct log_case {
    const char* name;
    std::string bytes;
    std::vector<std::vector<double>> reads;  // values of each ok read, then end_of_file
    std::vector<double> last;                // the items after the end_of_file read
  };
  const log_case cases[] = {
      {.name = "last line without terminator",
       .bytes = "1 2 3 4 5 6 7\r\n8 9 10 11 12 13 14",
       .reads = {{1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14}},
       .last = {8, 9, 10, 11, 12, 13, 14}},
      {.name = "empty lines after the last record",
       .bytes = "1 2 3 4 5 6 7\r\n\r\n\r\n",
       .reads = {{1, 2, 3, 4, 5, 6, 7}},
       .last = {1, 2, 3, 4, 5, 6, 7}},
      {.name = "the last line holds 4 of 7",
       .bytes = "1 2 3 4 5 6 7\n9 8 7 6\n",
       .reads = {{1, 2, 3, 4, 5, 6, 7}},
       .last = {9, 8, 7, 6, 5, 6, 7}},
      {.name = "values after a lone CR are never read",
       .bytes = "1 2 3\r4 5\n6 7 8 9\n",
       .reads = {{1, 2, 3, 6, 7, 8, 9}},
       .last = {1, 2, 3, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unit_on_bytes src(c.bytes, unit_kind::named_file);
    double v[7] = {};
    const std::vector<in_item> items = real_items(v);
    for (const auto& want : c.reads) {
      ASSERT_EQ(read_free(src.u, items, true), read_result::ok);
      EXPECT_EQ(std::vector<double>(std::begin(v), std::end(v)), want);
    }
    EXPECT_EQ(read_free(src.u, items, true), read_result::end_of_file);
    EXPECT_EQ(std::vector<double>(std::begin(v), std::end(v)), c.last);
  }
}

// A whole dialogue on the console unit: two names, then the parameter record
// over two lines.
TEST(ReadFree, DialogueOnTheConsole) {
  unit_on_bytes src("egi.txt\r\n  oxts.txt \r\n1.0 2.0\r\n .true., 30\r\n", unit_kind::std_input,
                    5);
  char egi[72], oxts[72];
  read_text(src.u, egi, sizeof egi);
  read_text(src.u, oxts, sizeof oxts);
  double a = 0, b = 0, tau = 0;
  std::int32_t alt = 0;
  const in_item items[] = {&a, &b, &alt, &tau};
  EXPECT_EQ(read_free(src.u, items, false), read_result::ok);
  EXPECT_EQ(std::string_view(egi, 72), padded("egi.txt"));
  EXPECT_EQ(std::string_view(oxts, 72), padded("  oxts.txt "));
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 2.0);
  EXPECT_EQ(alt, 1);
  EXPECT_EQ(tau, 30.0);
}

// What the reads of a log mend, through both readers alike (the plain
// records take the fast path, those with commas the general one; the
// reference build reads them all the general way): each kind's count and
// the place of its first, where each read began, and the record kept of the
// first odd read.
TEST(ReadFree, AccountOfTheReads) {
  struct tally_want {
    mend kind;
    long count, line, column;
    int field = 0;
    double kept = 0;
  };
  struct account_case {
    const char* name;
    std::string bytes;
    std::vector<long> lines;            // where each read's first value stood
    std::vector<tally_want> want = {};  // every other kind: none
    std::string odd = {};               // the record kept of the first odd read
  };
  const account_case cases[] = {
      {.name = "healthy, blanks before the line ends",
       .bytes = "1 2 3 4 5 6 7 \r\n8 9 10 11 12 13 14\t\n1,2,3,4,5,6,7  \n",
       .lines = {1, 2, 3}},
      {.name = "an eighth value, plain and with commas",
       .bytes = "1 2 3 4 5 6 7\r\n1 2 3 4 5 6 7 8\r\n1,2,3,4,5,6,7,8\r\n",
       .lines = {1, 2, 3},
       .want = {{mend::skipped, 2, 2, 15}},
       .odd = "1 2 3 4 5 6 7 8"},
      {.name = "a comma alone after the values",
       .bytes = "1 2 3 4 5 6 7\n1,2,3,4,5,6,7,\n",
       .lines = {1, 2},
       .want = {{mend::skipped, 1, 2, 14}},
       .odd = "1,2,3,4,5,6,7,"},
      // What a completed record leaves on its last line goes with it.
      {.name = "records over two lines, then one over three",
       .bytes = "1 2 3 4 5 6 7\n1 2 3 4 5 6\n7 8\n1 2\n3\n4 5 6 7\n",
       .lines = {1, 2, 4},
       .want = {{mend::completed, 2, 2, 12}},
       .odd = "1 2 3 4 5 6"},
      {.name = "blank lines inside a record that spreads, then a long one with an eighth",
       .bytes = "1 2 3\n\n \n4 5 6 7\n" + std::string(300, '7') + " 1 2 3 4 5 6 7\n",
       .lines = {1, 5},
       .want = {{mend::completed, 1, 1, 6}, {mend::skipped, 1, 5, 314}},
       .odd = "1 2 3"},
      {.name = "empty and blank lines between records spread nothing",
       .bytes = "1 2 3 4 5 6 7\n\n  \r\n1 2 3 4 5 6 7\n",
       .lines = {1, 4}},
      // A null keeps what the record before left: 2 in the second value.
      {.name = "a comma pair, then a repeat of nulls",
       .bytes = "1 2 3 4 5 6 7\n1,,3 4 5 6 7\n2*,3,4,5,6,7\n",
       .lines = {1, 2, 3},
       .want = {{mend::null_value, 3, 2, 3, 2, 2.0}}},
      {.name = "a slash after three values, a null on a later record",
       .bytes = "1 2 3 / 9\n1 2 3 4 5 6 7\n1 2 3 4 5 6 ,,\n",
       .lines = {1, 2, 3},
       .want = {{mend::slash, 1, 1, 7, 4}, {mend::null_value, 1, 3, 14, 7, 7.0}}},
      {.name = "the file ends inside the last record",
       .bytes = "1 2 3 4 5 6 7\n\n1 2\n3",
       .lines = {1},
       .want = {{mend::cut_by_end, 1, 3, 1, 3}},
       .odd = "1 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unit_on_bytes src(c.bytes, unit_kind::named_file);
    double v[7] = {};
    const std::vector<in_item> items = real_items(v);
    std::vector<long> lines;
    while (read_free(src.u, items, true) == read_result::ok)
      lines.push_back(last_read_line(src.u.in));
    EXPECT_EQ(lines, c.lines);
    const read_account& got = account_of(src.u.in);
    for (std::size_t k = 0; k < mend_kinds; ++k) {
      const auto kind = static_cast<mend>(k);
      SCOPED_TRACE(testing::Message() << "mend kind " << k);
      tally_want want{kind, 0, 0, 0};
      for (const tally_want& w : c.want)
        if (w.kind == kind) want = w;
      const mend_tally& t = tally(got, kind);
      EXPECT_EQ(t.count, want.count);
      EXPECT_EQ(t.line, want.line);
      EXPECT_EQ(t.column, want.column);
      EXPECT_EQ(t.field, want.field);
      EXPECT_EQ(t.kept, want.kept);
    }
    EXPECT_EQ(odd_record(got), c.odd);
  }
}

TEST(ReadFree, TheKeptOddRecordIsCutAtItsRoom) {
  const std::string record = std::string(300, '7') + " 1 2 3 4 5 6 7";
  unit_on_bytes src("1 2 3 4 5 6 7\n" + record + "\n", unit_kind::named_file);
  double v[7] = {};
  const std::vector<in_item> items = real_items(v);
  while (read_free(src.u, items, true) == read_result::ok) {
  }
  const read_account& got = account_of(src.u.in);
  EXPECT_EQ(tally(got, mend::skipped).line, 2);
  EXPECT_TRUE(got.odd_cut);
  EXPECT_EQ(odd_record(got), record.substr(0, odd_text_size));
}

// Error reports end the run; they need the unit layer's catalogue, so these
// are skipped until it is there.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

TEST(ReadErrorsDeathTest, ReportedWithTextAndStatus) {
  if (error_level(21) < 0) GTEST_SKIP() << "the unit layer's error catalogue is not linked yet";
  struct error_case {
    const char* name;
    int unit_number;
    std::string bytes;
    bool text_read;
    int status;
    std::string stderr_has;
  };
  const error_case cases[] = {
      {.name = "EGI log without records",
       .unit_number = 11,
       .bytes = "",
       .text_read = false,
       .status = 12,
       .stderr_has = "An endfile record was detected in a READ statement (unit=11)."},
      {.name = "console ends before a name",
       .unit_number = 5,
       .bytes = "",
       .text_read = true,
       .status = 12,
       .stderr_has = "An endfile record was detected in a READ statement (unit= 5)."},
      {.name = "console ends inside the parameters",
       .unit_number = 5,
       .bytes = "1.0 2.0\n",
       .text_read = false,
       .status = 12,
       .stderr_has = "An endfile record was detected in a READ statement (unit= 5)."},
      {.name = "a letter in a value",
       .unit_number = 10,
       .bytes = "12x4\n",
       .text_read = false,
       .status = 4,
       // Standard error is in text mode: each line ends in CR LF.
       .stderr_has =
           "Invalid decimal character x was detected (unit=10).\r\n"
           "(the relative position causing an error in a record = 3 )\r\n12x4\r\n  ?\r\n"},
      {.name = "out of range",
       .unit_number = 10,
       .bytes = "1.0E400\n",
       .text_read = false,
       .status = 8,
       .stderr_has = "Real number (1.0e400)is out of range (unit=10)."},
      {.name = "a bad logical",
       .unit_number = 5,
       .bytes = "1.0 2.0 1 30\n",
       .text_read = false,
       .status = 4,
       .stderr_has = "Invalid LOGICAL input (unit= 5)."},
      {.name = "a count out of range",
       .unit_number = 10,
       .bytes = "2147483648*1\n",
       .text_read = false,
       .status = 8,
       .stderr_has = "Integer(kind=1), integer(kind=2) or integer(kind=4) number "
                     "(2147483648)is out of range "
                     "(unit=10)."},
      {.name = "a quote",
       .unit_number = 10,
       .bytes = "'a'\n",
       .text_read = false,
       .status = 4,
       .stderr_has = "A LIST-DIRECTED input data item for a non-character list item is a "
                     "character constant "
                     "(unit=10)."},
      {.name = "a parenthesis",
       .unit_number = 10,
       .bytes = "(1,2)\n",
       .text_read = false,
       .status = 8,
       .stderr_has = "An invalid complex constant was detected in LIST-DIRECTED or NAMELIST "
                     "input data "
                     "(unit=10)."},
      {.name = "a star",
       .unit_number = 10,
       .bytes = "*1\n",
       .text_read = false,
       .status = 8,
       .stderr_has = "The invalid REPEAT count was detected in LIST-DIRECTED or NAMELIST "
                     "input data (unit=10)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = [&] {
      // A run of its own, so that standard error is bound for the report.
      reset_units();
      start_run();
      unit_on_bytes src(c.bytes, c.unit_number == 5 ? unit_kind::std_input : unit_kind::named_file,
                        c.unit_number);
      if (c.text_read) {
        char name[72];
        read_text(src.u, name, sizeof name);
      } else if (c.unit_number == 5) {
        double a = 0, b = 0, tau = 0;
        std::int32_t alt = 0;
        const in_item items[] = {&a, &b, &alt, &tau};
        read_free(src.u, items, false);
      } else {
        double v[8] = {};
        const std::vector<in_item> items = real_items(v);
        read_free(src.u, items, false);
      }
    };
    EXPECT_EXIT(read(), testing::ExitedWithCode(c.status), escaped(c.stderr_has));
  }
}

// ---- The fast path for plain log records --------------------------------

// A log read record by record by the general reader alone (parse_free over
// records cut from memory), to hold the fast path of read_free against.
struct general_log {
  read_state s;
  memory_bytes src;
  static std::optional<std::string_view> next(void* ctx) {
    auto& g = *static_cast<general_log*>(ctx);
    return cut_record(g.s, false, &pull_memory, &g.src);
  }
};

// Every read of a log of `count`-value records (7 or 8: an odd and an even
// number, as the two logs have) through a unit (the fast path where it
// applies) gives bit for bit the values and results of the general reader.
void expect_reads_as_general(const std::string& bytes, std::size_t count = 7) {
  SCOPED_TRACE(testing::Message() << count << " values a read");
  unit_on_bytes unit_src(bytes, unit_kind::named_file);
  general_log general{{}, {bytes, SIZE_MAX}};
  double fast[8], slow[8];
  for (int k = 0; k < 8; ++k)
    fast[k] = slow[k] = -1.5 * k;  // what a read does not reach keeps these
  const std::vector<in_item> fast_all = real_items(fast);
  const std::vector<in_item> slow_all = real_items(slow);
  const std::span<const in_item> fast_items(fast_all.data(), count);
  const std::span<const in_item> slow_items(slow_all.data(), count);
  for (int read = 1;; ++read) {
    SCOPED_TRACE(testing::Message() << "read " << read);
    const free_outcome got = parse_free({&general_log::next, &general}, slow_items);
    ASSERT_EQ(got.err, error::none) << "the test's logs hold no faulty value";
    const read_result r = read_free(unit_src.u, fast_items, true);
    ASSERT_EQ(r == read_result::end_of_file, got.end_of_file);
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fast[k]), std::bit_cast<std::uint64_t>(slow[k]))
          << "item " << k + 1 << ": " << fast[k] << " against " << slow[k];
    if (got.end_of_file) return;
  }
}

TEST(ReadFree, PlainLogsReadAsTheGeneralReaderReadsThem) {
  struct log_case {
    const char* name;
    std::string bytes;
  };
  const log_case cases[] = {
      {.name = "logger digits, CR LF",
       .bytes = "12.345678900 51.471233725 -1.234567564 95.001 0.770 0.030 170.002\r\n"
                "12.345681678 51.471232236 -1.234567189 95.008 -0.200 0.034 170.003\r\n"},
      {.name = "signs and zeros: -0.000 is +0.0",
       .bytes = "-0.000 +7 007 -.25 5. .5 -0\n0 0 0 0 0 0 0\n"},
      {.name = "extra values are skipped", .bytes = "1 2 3 4 5 6 7 8 9\n10 11 12 13 14 15 16 17\n"},
      {.name = "tabs and runs of blanks",
       .bytes = "\t1\t 2  3\t\t4 5 6 7  \t\n8 9 10 11 12 13 14\n"},
      {.name = "a record over two lines", .bytes = "1 2 3 4 5\n6 7 8 9\n10 11 12 13 14 15 16\n"},
      {.name = "commas, slashes and repeats",
       .bytes = "1,2,,4 5 6 7\n1 2 / 3\n3*0.5 1 2 3 4\n1 2 3 4 5 6 7\n"},
      {.name = "exponents and words",
       .bytes = "1.5D2 1.5E-3 1.5-3 12+2 NAN -INF 1\n1 2 3 4 5 6 7\n"},
      {.name = "2^53 and past it",
       .bytes = "9007199254740992 9007199254740993 9007199254740994.5 1 2 3 4\n"},
      {.name = "more digits than 17 count",
       .bytes = "12345678901234567891 0.000000000000000000001234 1 2 3 4 5\n"},
      {.name = "a lone CR ends a record", .bytes = "1 2 3 4 5 6 7\r8 9\n10 11 12 13 14 15 16\n"},
      {.name = "the last line without terminator", .bytes = "1 2 3 4 5 6 7\n8 9 10 11 12 13 14"},
      {.name = "the last line cut short", .bytes = "1 2 3 4 5 6 7\n8 9 10\n"},
      {.name = "empty lines between records",
       .bytes = "1 2 3 4 5 6 7\n\n\r\n8 9 10 11 12 13 14\n\n"},
      {.name = "a point alone, a sign alone", .bytes = ". - + 1 2 3 4\n1 2 3 4 5 6 7\n"},
      // A value of up to 15 digits is read in one 16-byte step, a longer
      // one a byte at a time: both sides of that limit, the point anywhere.
      {.name = "15 digits and 16, without a point",
       .bytes = "123456789012345 -999999999999999 1234567890123456 9007199254740991 "
                "000000000000001 -000000000000000 100000000000000\n"},
      {.name = "14 digits and 15 with a point, the point anywhere",
       .bytes = "1.2345678901234 12345678901234. .12345678901234 -9999999.9999999 "
                "1.23456789012345 123456789012345. .000000000000001\n"},
      {.name = "a point or a sign where the step ends",
       .bytes = "1234567890.12345 +123456789012345 -12345678901234.5 0.00000000000000 "
                "+.5 -5. 00000000000000000000001\n"},
      {.name = "a value of 16 bytes with its sign ends a line within a record",
       .bytes = "1 2 3 -123456789012.34\n5 6 7\n1 2 3 +1234567890123.4\r5 6 7\n"},
      {.name = "a sign inside a value: an exponent to the general reader",
       .bytes = "1 2 3 4 5 6 7\n1 2-3 4 5 6 7 8\n1 2 3 4 5 6 7\n"},
      // Values of up to five integer digits and nine decimals are read two
      // at a time, around their point; the records come second, where the
      // buffer holds bytes before them.
      {.name = "five integer digits and six, nine decimals and ten",
       .bytes = "1 2 3 4 5 6 7 8\n12345.123456789 -12345.123456789 -99999.999999999 "
                "123456.5 1.1234567890 0.000000001 99999. -12345.6\n"},
      {.name = "a minus sign before fifteen digits and a point, or sixteen",
       .bytes = "1 2 3 4 5 6 7 8\n-12345.123456789 -1.123456789 -99999.999999999 "
                "-12345.12345678 -00000.000000001 -.123456789 -54321.987654321 -1\n"
                "-1234.1234567890 1.5 2.5 3.5 4.5 5.5 6.5 7.5\n"
                "1.5 -123456.12345678 2.5 3.5 4.5 5.5 6.5 7.5\n"
                "1.5 2.5 3.5 4.5 5.5 6.5 -12345.123456789 -54321.987654321\n"},
      {.name = "a point at either end, signed zeros, a sign alone",
       .bytes = "1 2 3 4 5 6 7 8\n-0.000 -.5 5. .5 -0. 0.0 -00000.000000000 -1.5\n"
                "1.5 -2.5 - 4.5 5.5 6.5 7.5 8.5\n"},
      {.name = "integers and values with points in one pair",
       .bytes = "1 2 3 4 5 6 7 8\n1.5 2 3.25 4 5.5 -6 7.125 8\n12 3.5 -4 5.5 6 7.5 8 9.5\n"},
      {.name = "a plus sign and a comma in a pair",
       .bytes = "1 2 3 4 5 6 7 8\n1.5 +2.5 3.5 4.5 5.5 6.5 7.5 8.5\n"
                "1.5,2.5 3.5 4.5 5.5 6.5 7.5 8.5\n"},
      {.name = "a CR, a tab or two blanks between the values of a pair",
       .bytes = "1 2 3 4 5 6 7 8\n1.5 2.5\r3.5 4.5 5.5 6.5 7.5 8.5\n"
                "1.5\t2.5 3.5 4.5 5.5 6.5 7.5 8.5\n1.5  2.5 3.5 4.5 5.5 6.5 7.5 8.5\n"},
      {.name = "what follows the last value",
       .bytes = "1 2 3 4 5 6 7 8\n1.5 2.5 3.5 4.5 5.5 6.5 7.5\t9\n1.5 2.5 3.5 4.5 5.5 6.5 7.5\r"
                "1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 \r\n"},
  };
  // The same records with room after them: the 16-byte steps need the
  // buffer to hold a step's bytes past each value, so without this tail the
  // records near the log's end are read a byte at a time.
  std::string tail;
  for (int k = 0; k < 20; ++k) tail += "1.5 -2.25 3 4 5 6 7\r\n";
  for (const auto& c : cases)
    for (const std::size_t count : {7, 8}) {
      SCOPED_TRACE(c.name);
      expect_reads_as_general(c.bytes, count);
      SCOPED_TRACE("with a tail");
      expect_reads_as_general(c.bytes + tail, count);
    }
}

// Random logs of plain-looking values: digit counts around the limits,
// signs, points, leading zeros, a few separators and line ends of every kind,
// and enough records that the reader refills its buffer in the middle of one.
TEST(ReadFree, RandomPlainLogsReadAsTheGeneralReaderReadsThem) {
  std::mt19937_64 rng(1906);
  std::string bytes;
  const char* const line_ends[] = {"\r\n", "\r\n", "\n", "\r", "\r\n\r\n"};
  const char* const separators[] = {" ", " ", " ", " ", " ", " ", "\t", "  ", " \t"};
  while (bytes.size() < 3 * input_block) {
    // Most records plain and whole; some short, some with a comma.
    const int values =
        rng() % 10 == 0 ? 5 + static_cast<int>(rng() % 2) : 7 + static_cast<int>(rng() % 3);
    for (int v = 0; v < values; ++v) {
      if (v > 0) bytes += rng() % 40 == 0 ? "," : separators[rng() % std::size(separators)];
      if (rng() % 4 == 0) bytes += "-+"[rng() % 2];
      const int int_digits = static_cast<int>(rng() % 20 == 0 ? rng() % 21 : rng() % 4);
      for (int k = 0; k < int_digits; ++k) bytes += static_cast<char>('0' + rng() % 10);
      if (rng() % 5 != 0) {
        bytes += '.';
        const int frac_digits = static_cast<int>(rng() % 20 == 0 ? rng() % 21 : rng() % 10);
        for (int k = 0; k < frac_digits; ++k) bytes += static_cast<char>('0' + rng() % 10);
      }
      if (rng() % 200 == 0) bytes += "e-5";
    }
    bytes += line_ends[rng() % std::size(line_ends)];
  }
  for (const std::size_t count : {7, 8}) expect_reads_as_general(bytes, count);
}

// Which records the fast path takes, and that it leaves the others, and the
// reader's place, exactly as it found them.
TEST(TakePlainRecord, TakesPlainRecordsOnly) {
  if (reference_io) GTEST_SKIP() << "the reference build reads every record the general way";
  struct take_case {
    const char* record;  // followed in the log by "\n9 9 9\n"
    bool taken;
  };
  const take_case cases[] = {
      {.record = "12.345678900 51.471233725 -1.234567564", .taken = true},
      {.record = "1 2 3 4 5", .taken = true},
      {.record = "  1\t2 3  ", .taken = true},
      {.record = "1 2", .taken = false},      // too few values: the record goes on on the next line
      {.record = "1,2,3", .taken = false},    // commas are the general reader's
      {.record = "1 2 3/", .taken = false},   // so are slashes
      {.record = "1 2 1e3", .taken = false},  // and exponents
      {.record = "1 2 9007199254740993", .taken = true},       // past 2^53, rounded exactly
      {.record = "1 2 12345678901234567890", .taken = false},  // 20 digits
      {.record = "1 2 .", .taken = false},
      {.record = "1 2 -", .taken = false},
      {.record = "1 2 -.", .taken = false},
      {.record = "1 2 +.5", .taken = true},
      {.record = "1 2 5.", .taken = true},
      {.record = "1 2 1.2.3", .taken = false},
      {.record = "1 2 --1", .taken = false},
      {.record = "1 2 1-2", .taken = false},  // 1 x 10^-2 to the general reader
      {.record = "1 2 3x", .taken = false},
      {.record = "1 2 3\t", .taken = true},
      {.record = "1 2 3 \t 4", .taken = true},  // the rest is skipped and counted
      {.record = "1 2\t\t3", .taken = true},
      {.record = "1 2 123456789012345", .taken = true},         // 15 digits: one step
      {.record = "1 2 1234567890123456", .taken = true},        // 16: eight at a time
      {.record = "1 2 1.2345678901234", .taken = true},         // 14 and the point
      {.record = "1 2 -1.23456789012345", .taken = true},       // 15 and the point
      {.record = "1 2 90071992.54740992", .taken = true},       // 2^53
      {.record = "1 2 90071992.54740993", .taken = true},       // past it
      {.record = "1 2 1234567890123456789", .taken = true},     // 19 digits
      {.record = "1 2 1234567890123456789.0", .taken = false},  // 20 digits
      // Values with points, read two at a time where they fit.
      {.record = "1.5 2.5 12345.123456789", .taken = true},
      {.record = "1.5 -2.5 123456.5", .taken = true},     // six integer digits: a window
      {.record = "1.5 2.5 1.1234567890", .taken = true},  // ten decimals: a window
      {.record = "-0.000 .5 5.", .taken = true},
      {.record = "1.5 2.5.5 3.5", .taken = false},
      {.record = "1.5 2.5 3.5.5", .taken = false},
      {.record = "1.5 -. 3.5", .taken = false},
      {.record = "1.5 . 3.5", .taken = false},
      {.record = "1.5 2.5x 3.5", .taken = false},
      {.record = "1.5 2.5 3.5x", .taken = false},
  };
  // Without the filler the record lies within a 16-byte step of the
  // buffer's end and is read a byte at a time; with it, in steps.
  // A longer record before it leaves bytes before it in the buffer, which
  // values read around their point may need.
  const std::string filler = "\n" + std::string(200, '9');
  for (const auto& c : cases)
    for (const std::string& after : {std::string(), filler})
      for (const std::string_view before : {"0", "0.5 1.5 2.5"}) {
        SCOPED_TRACE(testing::Message()
                     << before << " then " << c.record << (after.empty() ? "" : " with filler"));
        const std::string bytes =
            std::string(before) + "\n" + c.record + "\r\n9 9 9" + after + "\n";
        read_state s;
        memory_bytes src{bytes, SIZE_MAX};
        ASSERT_EQ(cut_record(s, false, &pull_memory, &src), before);
        const std::size_t begin = s.begin;
        double v[3] = {-1, -1, -1};
        const std::vector<in_item> items = real_items(v);
        EXPECT_EQ(take_plain_record(s, items), c.taken);
        // Either way the next record the reader cuts is the one it would cut.
        if (!c.taken) {
          EXPECT_EQ(s.begin, begin);
          ASSERT_EQ(cut_record(s, false, &pull_memory, &src), c.record);
        }
        EXPECT_EQ(cut_record(s, false, &pull_memory, &src), "9 9 9");
      }
}

// The two logs' counts, 7 and 8 items, have steps of their own: the pairs
// one after the other, then the last pair or the last value alone. Each
// record is taken or left as named and, when taken, holds the general
// reader's values bit for bit: in steps where the buffer holds bytes
// enough after it, a byte at a time at the buffer's end.
TEST(TakePlainRecord, SevenAndEightItemsReadAsTheGeneralReaderReadsThem) {
  if (reference_io) GTEST_SKIP() << "the reference build reads every record the general way";
  struct count_case {
    const char* name;
    const char* record;  // followed in the log by "\r\n9 9 9 9 9 9 9 9\r\n"
    std::size_t count;
    bool taken;
  };
  const count_case cases[] = {
      {"OXTS digits", "12.345678900 51.471233725 -1.234567564 95.001 -0.043 0.030 170.001", 7,
       true},
      {"EGI digits", "12.3456775 51.471238060 -1.234571380 95.552 -0.0025 0.0259 -170.2384 48.240",
       8, true},
      {"a sign on the last value alone", "1.5 2.5 3.5 4.5 5.5 6.5 -99999.999999999", 7, true},
      {"signs on the last pair", "1.5 2.5 3.5 4.5 5.5 6.5 -7.25 -.5", 8, true},
      {"the last value a signed zero", "1.5 2.5 3.5 4.5 5.5 6.5 -0.000", 7, true},
      {"six integer digits in the last value", "1.5 2.5 3.5 4.5 5.5 6.5 123456.5", 7, true},
      {"ten decimals in the last pair", "1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.1234567890", 8, true},
      {"ten decimals in the first pair", "1.1234567890 2.5 3.5 4.5 5.5 6.5 7.5 8.5", 8, true},
      {"an integer last", "1.5 2.5 3.5 4.5 5.5 6.5 7", 7, true},
      {"blanks after the last value", "1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5  ", 8, true},
      {"a value after the last item's", "1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5", 7, true},
      {"a tab after the last value", "1.5 2.5 3.5 4.5 5.5 6.5 7.5\t", 7, true},
      {"a control byte after the last value", "1.5 2.5 3.5 4.5 5.5 6.5 7.5\x01", 7, false},
      {"a control byte after the last pair", "1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5\x01", 8, false},
      {"a letter after the last value", "1.5 2.5 3.5 4.5 5.5 6.5 7.5x", 7, false},
      {"a point alone last", "1.5 2.5 3.5 4.5 5.5 6.5 7.5 -.", 8, false},
      {"two points in the last value", "1.5 2.5 3.5 4.5 5.5 6.5 7.5.5", 7, false},
      {"a minus inside the last value", "1.5 2.5 3.5 4.5 5.5 6.5 7-5.5", 7, false},
      {"a value short", "1.5 2.5 3.5 4.5 5.5 6.5 7.5", 8, false},
  };
  const std::string filler = "\n" + std::string(200, '9');
  for (const count_case& c : cases)
    for (const std::string& after : {std::string(), filler}) {
      SCOPED_TRACE(testing::Message() << c.name << (after.empty() ? "" : " with filler"));
      // A longer record before it leaves bytes before it in the buffer.
      const std::string bytes =
          std::string("0.5 1.5 2.5\n") + c.record + "\r\n9 9 9 9 9 9 9 9\r\n" + after + "\n";
      read_state s;
      memory_bytes src{bytes, SIZE_MAX};
      general_log general{{}, {bytes, SIZE_MAX}};
      ASSERT_TRUE(cut_record(s, false, &pull_memory, &src).has_value());
      ASSERT_TRUE(general_log::next(&general).has_value());
      const std::size_t begin = s.begin;
      double fast[8], slow[8];
      for (int k = 0; k < 8; ++k) fast[k] = slow[k] = -1.5 * k;
      const std::vector<in_item> fast_all = real_items(fast), slow_all = real_items(slow);
      const bool taken = take_plain_record(s, {fast_all.data(), c.count});
      EXPECT_EQ(taken, c.taken);
      if (!taken) {
        EXPECT_EQ(s.begin, begin);
        continue;
      }
      const free_outcome got =
          parse_free({&general_log::next, &general}, {slow_all.data(), c.count});
      EXPECT_EQ(got.err, error::none) << "taken, but the general reader finds a fault";
      if (got.err != error::none) continue;
      for (int k = 0; k < 8; ++k)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fast[k]), std::bit_cast<std::uint64_t>(slow[k]))
            << "item " << k + 1 << ": " << fast[k] << " against " << slow[k];
      EXPECT_EQ(s.records, general.s.records);
      EXPECT_EQ(cut_record(s, false, &pull_memory, &src), "9 9 9 9 9 9 9 9");
    }
}

// An item that is no real stops the fast path before it stores a value: the
// general reader fills the items and reports what it makes of the record.
TEST(TakePlainRecord, LeavesARecordWithALogicalItem) {
  if (reference_io) GTEST_SKIP() << "the reference build reads every record the general way";
  const std::string filler = "\n" + std::string(200, '9');
  for (const std::size_t count : {7, 8})
    for (const std::size_t logical : {std::size_t{0}, count - 1})
      for (const std::string& after : {std::string(), filler}) {
        SCOPED_TRACE(testing::Message() << count << " items, item " << logical + 1 << " logical"
                                        << (after.empty() ? "" : " with filler"));
        const std::string bytes = "0.5 1.5 2.5\n1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5\r\n" + after + "\n";
        read_state s;
        memory_bytes src{bytes, SIZE_MAX};
        ASSERT_TRUE(cut_record(s, false, &pull_memory, &src).has_value());
        const std::size_t begin = s.begin;
        double v[8];
        for (double& x : v) x = -1;
        std::int32_t flag[2] = {-7, -7};  // the 8 bytes a double store would take
        std::vector<in_item> items = real_items(v);
        items[logical] = in_item(flag);
        EXPECT_FALSE(take_plain_record(s, {items.data(), count}));
        EXPECT_EQ(s.begin, begin);
        EXPECT_EQ(flag[0], -7);
        EXPECT_EQ(flag[1], -7);
      }
}

// Where the fast path ends a record: whatever ends it, the line count and
// every later record and line number must be those the general reader gives.
TEST(TakePlainRecord, EndsTheRecordAsTheGeneralReaderDoes) {
  if (reference_io) GTEST_SKIP() << "the reference build reads every record the general way";
  // What follows "1 2 3" before the next record "9 9 9"; " 4" is a value
  // the read leaves.
  const std::string_view endings[] = {"\r\n",  "\n",   "\r",     "\r\r\n",   "\n\r\n",
                                      " \r\n", "\t\n", " 4\r\n", "\r\n\r\n", "\r\n\n"};
  const std::string filler = "\n" + std::string(200, '9');
  for (const std::string_view ending : endings)
    for (const std::string& after : {std::string(), filler}) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(ending))
                                      << (after.empty() ? "" : " with filler"));
      const std::string bytes = "0\n1 2 3" + std::string(ending) + "9 9 9" + after + "\n";
      memory_bytes fast_src{bytes, SIZE_MAX}, slow_src{bytes, SIZE_MAX};
      read_state fast, slow;
      ASSERT_EQ(cut_record(fast, false, &pull_memory, &fast_src), "0");
      ASSERT_EQ(cut_record(slow, false, &pull_memory, &slow_src), "0");
      double v[3] = {-1, -1, -1};
      ASSERT_TRUE(take_plain_record(fast, real_items(v)));
      ASSERT_TRUE(cut_record(slow, false, &pull_memory, &slow_src).has_value());
      // The general reader may leave the LF of a CR LF for the next cut; the
      // fast path passes both: only what comes after can tell them apart.
      EXPECT_EQ(fast.records, slow.records);
      EXPECT_EQ(tally(fast.account, mend::skipped).count, ending.starts_with(" 4") ? 1 : 0);
      // The records after it, and their lines, as the general reader cuts them.
      for (;;) {
        const auto f = cut_record(fast, false, &pull_memory, &fast_src);
        const auto g = cut_record(slow, false, &pull_memory, &slow_src);
        ASSERT_EQ(f, g);
        EXPECT_EQ(fast.records, slow.records);
        if (!f) break;
      }
    }
}

// A unit's input buffer is not zeroed: past the data lie bytes the memory
// held, or what earlier reads left when the unread bytes moved to the
// front. The fast path reads words past the data's end, so each change of
// that end must mark it: here the buffer holds "5\r\n" over and over past
// its first marks, and the reads come in small pieces, so that a value cut
// short by the buffer's end would, without its mark, go on into a "5" and
// end at a CR LF as a whole record would.
TEST(TakePlainRecord, BytesPastTheDataNeverCount) {
  if (reference_io) GTEST_SKIP() << "the reference build reads every record the general way";
  struct stale_case {
    const char* name;
    const char* line_end;  // after every record
    bool last_ended;       // the last record has its line end too
  };
  const stale_case cases[] = {{"CR LF", "\r\n", true},
                              {"LF", "\n", true},
                              {"CR CR LF: after a CR the reader skips to the LF", "\r\r\n", true},
                              {"CR LF, the last record without", "\r\n", false}};
  // First buffer and bytes a pull: a record straddles every refill.
  const std::size_t shapes[][2] = {{24, 5}, {32, 7}, {64, 13}, {100, SIZE_MAX}};
  for (const stale_case& c : cases)
    for (const auto& sh : shapes) {
      SCOPED_TRACE(testing::Message() << c.name << ", block " << sh[0] << ", chunk " << sh[1]);
      std::vector<std::string> texts;
      std::string bytes;
      for (int k = 1; k <= 40; ++k) {
        texts.push_back(std::to_string(k) + ".25 " + std::to_string(k) + ".5 -" +
                        std::to_string(k) + ".75");
        bytes += texts.back();
        if (k < 40 || c.last_ended) bytes += c.line_end;
      }
      read_state s;
      reserve_input(s, sh[0]);
      for (std::size_t b = read_slack; b < s.cap + read_slack; ++b) s.buf[b] = "5\r\n"[b % 3];
      memory_bytes src{bytes, sh[1]};
      for (int k = 1; k <= 40; ++k) {
        SCOPED_TRACE(testing::Message() << "record " << k);
        double v[3] = {-1, -1, -1};
        if (take_plain_record(s, real_items(v))) {
          EXPECT_EQ(v[0], k + 0.25);
          EXPECT_EQ(v[1], k + 0.5);
          EXPECT_EQ(v[2], -(k + 0.75));
        } else {
          // Not in the buffer whole yet: the general cut takes it.
          ASSERT_EQ(cut_record(s, false, &pull_memory, &src, sh[0]),
                    texts[static_cast<std::size_t>(k - 1)]);
        }
        EXPECT_EQ(s.records, k);
      }
      EXPECT_EQ(cut_record(s, false, &pull_memory, &src, sh[0]), std::nullopt);
    }
}

// A record longer than the longest one is the general reader's to refuse,
// however it ends: the fast path leaves it, at the limit and past it.
TEST(TakePlainRecord, LeavesARecordPastTheLongest) {
  if (reference_io) GTEST_SKIP() << "the reference build reads every record the general way";
  struct end_case {
    std::string_view blanks;  // after the values, inside the record
    std::string_view line_end;
  };
  const end_case cases[] = {{"", "\r\n"}, {"", "\n"}, {" ", "\r\n"}};
  for (const end_case& c : cases)
    for (const std::size_t length : {longest_record, longest_record + 1}) {
      SCOPED_TRACE(testing::Message()
                   << testing::PrintToString(std::string(c.blanks) + std::string(c.line_end)) << " "
                   << length);
      // Blanks before the values bring the record to its length.
      const std::string record =
          std::string(length - 5 - c.blanks.size(), ' ') + "1 2 3" + std::string(c.blanks);
      const std::string bytes = "0\n" + record + std::string(c.line_end) + "9 9 9\n";
      memory_bytes src{bytes, SIZE_MAX};
      read_state s;
      // A first buffer that holds the whole log, so that only the length
      // can stop the fast path.
      ASSERT_EQ(cut_record(s, false, &pull_memory, &src, bytes.size() + 16), "0");
      ASSERT_EQ(s.end - s.begin, bytes.size() - 2) << "the log is all in the buffer";
      const std::size_t begin = s.begin;
      double v[3] = {-1, -1, -1};
      const bool taken = take_plain_record(s, real_items(v));
      EXPECT_EQ(taken, length <= longest_record);
      if (!taken) {
        EXPECT_EQ(s.begin, begin);
        EXPECT_EQ(s.records, 1);
      }
    }
}

// ---- Values the fast path converts, against the library and the general reader

// The value std::from_chars gives for text: the exact reference. Digits
// past the 17th significant one are dropped by the reader, not rounded, so
// each row gives the text whose exact value the reader must round.
double library_value(std::string_view text) {
  double v = 0;
#if defined(__cpp_lib_to_chars)
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(r.ec == std::errc{} && r.ptr == text.data() + text.size()) << text;
#else
  // libc++ 16 reads no doubles; glibc's strtod rounds correctly as well.
  const std::string copy(text);
  char* end = nullptr;
  v = std::strtod(copy.c_str(), &end);
  EXPECT_TRUE(end == copy.c_str() + copy.size()) << text;
#endif
  return v;
}

struct value_case {
  std::string token;  // as the log holds it
  std::string exact;  // what std::from_chars reads to the same double
};

// Boundaries of the fast path's steps and of exact rounding.
std::vector<value_case> boundary_values() {
  std::vector<value_case> out = {
      {"-0.000", "0"},  // no nonzero digit: +0.0 whatever the sign
      {"-0", "0"},
      {"0.000000000000001", "1e-15"},
      {"9007199254740992", "9007199254740992"},    // 2^53
      {"9007199254740993", "9007199254740993"},    // a tie: to the even 2^53
      {"9007199254740995", "9007199254740995"},    // a tie: to the even 2^53 + 4
      {"9007199254740993.0", "9007199254740993"},  // the same tie with a decimal
      {"90071992547409.93", "90071992547409.93"},
      {"4503599627370496.5", "4503599627370496.5"},  // a tie: to the even ...496
      {"4503599627370497.5", "4503599627370497.5"},  // a tie: to the even ...498
      // 18 digits, the 18th dropped: the rest is the tie, which goes down.
      {"4503599627370496.51", "4503599627370496.5"},
      {"18014398509481986", "18014398509481986"},  // 2^54 + 2: a tie, to 2^54
      {"18014398509481990", "18014398509481990"},  // 2^54 + 6: a tie, to 2^54 + 8
      {"0.30000000000000004", "0.30000000000000004"},
      {"12345678901234567.8", "12345678901234567"},      // 18 digits: the 18th dropped
      {"1234567890123456789", "1234567890123456700"},    // 19 digits
      {"9999999999999999999", "9999999999999999900"},    // 19 nines: below 2^64
      {"99999999999999999.99", "99999999999999999"},     // 19, the last two dropped
      {".0009007199254740993", ".0009007199254740993"},  // 19 decimals past 2^53
      {".9999999999999999999", ".99999999999999999"},
      {"0.000000000000000001", "1e-18"},  // 19 digits, one that counts
      {"1.7976931348623157", "1.7976931348623157"},
      {"48.1371999864512", "48.1371999864512"},      // a logger's latitude: 15 digits
      {"-122.4194155234567", "-122.4194155234567"},  // 16 digits
  };
  // Every split of 15, 16, 17 and 19 digits between integer part and
  // decimals, nines and mixed digits.
  for (const std::string digits :
       {"123456789012345", "999999999999999", "1234567890123456", "9999999999999999",
        "98765432109876543", "1000000000000001", "1234567890123456789"}) {
    for (std::size_t point = 0; point <= digits.size(); ++point) {
      std::string token = digits;
      token.insert(point, ".");
      std::string exact = digits;
      for (std::size_t k = 17; k < exact.size(); ++k) exact[k] = '0';
      exact.insert(point, ".");
      out.push_back({token, exact});
      out.push_back({"-" + token, "-" + exact});
    }
  }
  return out;
}

// Each value in every place of a record of seven and of eight (the first
// and second of a pair, the last alone, the last of a pair), read by the
// fast path with room in the buffer, at the buffer's end, and by the
// portable step alone: taken, and equal bit for bit to the library's value
// and to the general reader's.
TEST(TakePlainRecord, ValuesAsTheLibraryAndTheGeneralReaderReadThem) {
  if (reference_io) GTEST_SKIP() << "the reference build reads every record the general way";
  const std::string filler = "\n" + std::string(200, '9');
  for (const value_case& c : boundary_values()) {
    const std::uint64_t want = std::bit_cast<std::uint64_t>(library_value(c.exact));
    double general = -1;
    ASSERT_EQ(convert_real(c.token, general).err, error::none) << c.token;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(general), want) << c.token << ": the general reader";
    for (const std::size_t count : {7, 8})
      for (std::size_t place = 0; place < count; ++place)
        for (const bool portable : {false, true})
          for (const std::string& after : {std::string(), filler}) {
            SCOPED_TRACE(testing::Message() << c.token << " as value " << place + 1 << " of "
                                            << count << (portable ? ", portable" : "")
                                            << (after.empty() ? "" : ", with room after"));
            std::string record;
            for (std::size_t k = 0; k < count; ++k) {
              if (k > 0) record += ' ';
              record += k == place ? c.token : std::to_string(k) + ".5";
            }
            const std::string bytes = "0.5 1.5 2.5\n" + record + "\r\n9 9" + after + "\n";
            read_state s;
            memory_bytes src{bytes, SIZE_MAX};
            ASSERT_TRUE(cut_record(s, false, &pull_memory, &src).has_value());
            double v[8];
            for (double& x : v) x = -7;
            const std::vector<in_item> all = real_items(v);
            const std::span<const in_item> items(all.data(), count);
            ASSERT_TRUE(portable ? take_plain_record_portable(s, items)
                                 : take_plain_record(s, items));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v[place]), want)
                << v[place] << " against " << library_value(c.exact);
            EXPECT_EQ(v[place == 0 ? 1 : 0], place == 0 ? 1.5 : 0.5);  // its neighbour too
            EXPECT_EQ(cut_record(s, false, &pull_memory, &src), "9 9");
          }
  }
}

}  // namespace
}  // namespace nb
