// tests/free_out_test.cc: free-format numbers and the record of a write.
#include "textio/free_out.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace nb {
namespace {

const double inf = std::numeric_limits<double>::infinity();
// A NaN as a log's "NaN" reads (quiet_NaN() shows the sign of an invalid
// operation's NaN: see format_test.cc).
const double qnan = std::bit_cast<double>(std::uint64_t{0x7fffffffffffffff});

// Renders into a buffer eight bytes longer than max_free_real, so a length above the limit still
// fits and shows up as a failed check. Only the reported length is kept, so the unwritten tail of
// the buffer never reaches the comparison.
std::string free_real_text(double v) {
  char out[max_free_real + 8];
  const std::size_t len = render_free_real(v, out);
  EXPECT_LE(len, max_free_real);
  return std::string(out, len);
}

struct real_case {
  const char* why;
  double v;
  const char* want;
};

// The expected texts keep 16 significant digits. Values from 0.1 up to just below 1e16 take the
// fixed form: 10.05 gives "10.05000000000000", which is 2 integer digits plus 14 decimals. Zero
// and anything outside that range take the exponent form, with at least two exponent digits. A
// minus sign appears only on negative nonzero values and on the specials.
const real_case real_cases[] = {
    {"time of the stop", 10.05, "10.05000000000000"},
    {"two integer digits", 13.5, "13.50000000000000"},
    {"below one", 0.5, "0.5000000000000000"},
    {"three integer digits", 100.0, "100.0000000000000"},
    {"negative", -2.5, "-2.500000000000000"},
    {"nearest double to 0.1 takes the fixed form", 0.1, "0.1000000000000000"},
    {"just below 0.1 takes the exponent form", std::nextafter(0.1, 0.0), "9.999999999999999E-02"},
    {"just after midnight", 0.05, "5.000000000000000E-02"},
    {"zero", 0.0, "0.000000000000000E+00"},
    {"negative zero has no sign", -0.0, "0.000000000000000E+00"},
    {"16 digits round up with a carry", 23.999999999999996, "24.00000000000000"},
    {"17th digit 2 is cut", 2.0 / 3.0, "0.6666666666666666"},
    {"17th digit 8 raises", std::nextafter(1.0, 0.0), "0.9999999999999999"},
    {"tie at the 16th digit goes to even", 1000000000000000.5, "1000000000000000."},
    {"largest double below 1e16", 9999999999999998.0, "9999999999999998."},
    {"1e16 takes the exponent form", 1e16, "1.000000000000000E+16"},
    {"two exponent digits up to 99", 1e-99, "1.000000000000000E-99"},
    {"three exponent digits", 1e-100, "1.000000000000000E-100"},
    {"longest text", -1e-100, "-1.000000000000000E-100"},
    {"huge", 1e100, "1.000000000000000E+100"},
    {"largest double", std::numeric_limits<double>::max(), "1.797693134862316E+308"},
    {"smallest subnormal", 5e-324, "4.940656458412465E-324"},
    {"negative small", -0.0123, "-1.230000000000000E-02"},
    {"infinity", inf, "Inf"},
    {"minus infinity", -inf, "-Inf"},
    {"NaN", qnan, "NaN"},
    {"NaN with the sign bit", -qnan, "-NaN"},
};

TEST(RenderFreeReal, Texts) {
  for (const auto& c : real_cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(free_real_text(c.v), c.want);
  }
}

// Twelve bytes hold the longest int text, "-2147483648", which is 11 characters. render_free_int
// returns how many characters it wrote, and that count sizes the compared string.
TEST(RenderFreeInt, Texts) {
  const struct {
    int v;
    const char* want;
  } cases[] = {{0, "0"},
               {7, "7"},
               {-5, "-5"},
               {250000, "250000"},
               {std::numeric_limits<int>::max(), "2147483647"},
               {std::numeric_limits<int>::min(), "-2147483648"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    char out[12];
    EXPECT_EQ(std::string(out, render_free_int(c.v, out)), c.want);
  }
}

// build_free hands each finished record to the callback together with the context pointer passed
// last. The lambda casts that pointer back to the vector and copies each record into its own
// string, so the records come out in the order they were written.
std::vector<std::string> free_records(const std::vector<free_item>& items) {
  std::vector<std::string> records;
  build_free(
      items,
      [](void* c, std::string_view r) {
        static_cast<std::vector<std::string>*>(c)->emplace_back(r);
      },
      &records);
  return records;
}

struct write_case {
  const char* why;
  std::vector<free_item> items;
  std::vector<std::string> want;
};

// Every record starts with a blank. A number and the item after it are separated by one blank, but
// no blank is added after the last item. Texts run straight into each other, and a text keeps its
// own blanks.
TEST(BuildFree, Records) {
  const write_case cases[] = {
      {"banner", {"- EGI_OXTS -"}, {" - EGI_OXTS -"}},
      {"no items: the leading blank alone", {}, {" "}},
      {"one real: the separator goes", {10.05}, {" 10.05000000000000"}},
      {"text keeps its trailing blanks", {"ab  "}, {" ab  "}},
      {"text then a number: one blank between", {"t =", 2.5}, {" t = 2.500000000000000"}},
      {"a number then text: its separator stays", {2.5, "x"}, {" 2.500000000000000 x"}},
      {"two numbers", {1, -2}, {" 1 -2"}},
      {"texts run together", {"a", "b"}, {" ab"}},
      {"text, number, text", {"a", 1, "b"}, {" a 1 b"}},
      {"a trailing text that ends with a blank", {1, "x "}, {" 1 x "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(free_records(c.items), c.want);
  }
}

// A text longer than a record is split. The first record is the leading blank plus max_record - 1
// characters, which makes it exactly max_record long. The remaining characters of the 300 go into
// a second record that opens with a blank of its own.
TEST(BuildFree, LongTextContinuesInARecordWithItsOwnBlank) {
  const std::string text(300, 'x');
  const auto records = free_records({std::string_view(text)});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], " " + std::string(max_record - 1, 'x'));
  EXPECT_EQ(records[1], " " + std::string(300 - (max_record - 1), 'x'));
}

}  // namespace
}  // namespace nb
