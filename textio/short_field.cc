// textio/short_field.cc: the short field for a shape known only at run time,
// and the text tables of the fields laid out from them.
#include "textio/short_field.h"

namespace nb {

namespace {

constexpr auto int_table() {
  std::array<std::uint64_t, int_text_minus + 1000 + 1> t{};
  for (int k = 0; k < static_cast<int>(t.size()) - 1; ++k) {
    const bool minus = k >= int_text_minus;
    int x = minus ? k - int_text_minus : k;
    // Right to left from the last byte: the digits, the minus, blanks.
    std::uint64_t text = 0;
    int at = 7;
    do {
      text |= static_cast<std::uint64_t>('0' + x % 10) << (8 * at--);
      x /= 10;
    } while (x != 0);
    if (minus) text |= static_cast<std::uint64_t>('-') << (8 * at--);
    for (; at >= 0; --at) text |= static_cast<std::uint64_t>(' ') << (8 * at);
    t[static_cast<std::size_t>(k)] = text;
  }
  return t;
}

// Four characters of k in a word, the first lowest: the digits of k, or
// first (the point) and then its last three digits.
template <std::size_t n>
constexpr std::array<std::uint32_t, n> four_digit_table(char first) {
  std::array<std::uint32_t, n> t{};
  for (std::size_t k = 0; k < n; ++k)
    t[k] = static_cast<std::uint32_t>(first == 0 ? '0' + k / 1000 : first) |
           static_cast<std::uint32_t>('0' + k / 100 % 10) << 8 |
           static_cast<std::uint32_t>('0' + k / 10 % 10) << 16 |
           static_cast<std::uint32_t>('0' + k % 10) << 24;
  return t;
}

// The decimals pick the compiled form.
constexpr bool (*render_short_for[])(double, int, char*) = {nullptr,
                                                            render_short_field<1>,
                                                            render_short_field<2>,
                                                            render_short_field<3>,
                                                            render_short_field<4>,
                                                            render_short_field<5>,
                                                            render_short_field<6>,
                                                            render_short_field<7>,
                                                            render_short_field<8>};

}  // namespace

// Built at compile time: constant data, no start-up cost.
alignas(64) constinit const text_table_set text_tables = {
    int_table(), four_digit_table<1000 + 1>('.'), four_digit_table<10000>(0)};

bool render_short(double v, int w, int d, char* out) {
  if (!is_short_field(w, d)) return false;
  return render_short_for[d](v, w, out);
}

}  // namespace nb
