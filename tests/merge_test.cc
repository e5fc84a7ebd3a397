// tests/merge_test.cc: whole runs of the program on small logs, compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/rlin.h"
#include "support/fixtures.h"
#include "support/journey.h"
#include "support/whole_run.h"

namespace nb::test {
namespace {

// Rows of support/whole_run.h: texts written with "\n" for CR LF, "@where"
// in a standard error for a location line.

// ---- Logs --------------------------------------------------------------

// Five records a quarter hour apart, 10.00 to 11.00; the heading goes over
// the seam between 10.50 and 10.75 (185 and 190 load as -175 and -170).
const std::string ox_a = R"(10.00 1.0 2.0 100.0 0.5 -0.5 170.0
10.25 1.1 2.2 101.0 0.6 -0.4 175.0
10.50 1.2 2.4 102.0 0.7 -0.3 179.0
10.75 1.3 2.6 103.0 0.8 -0.2 185.0
11.00 1.4 2.8 104.0 0.9 -0.1 190.0
)";

// First record at 9.90, 9.95 before the span, three inside, 11.10 past the
// end; the last line would be an input error if it were ever read.
const std::string egi_span = R"(9.90 0 0 0 0 0 0 0
9.95 0 0 0 0 0 0 0
10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0
10.50 1.15 2.45 101.5 0.75 -0.25 -178.0 101.0
11.00 1.45 2.75 104.5 0.85 -0.05 -171.0 103.0
11.10 0 0 0 0 0 0 0
11.20 never read
)";

// Times on a grid of 1/128 hour (28.125 s), exact in binary, so every gap
// and its statistics are exact.
const std::string ox_fine = R"(10.0000000 52.1 4.3 50.0 1.0 -1.0 -20.0
10.0078125 52.1 4.3 51.0 1.0 -1.0 -10.0
10.0156250 52.1 4.3 52.0 1.0 -1.0 0.0
10.0234375 52.1 4.3 53.0 1.0 -1.0 10.0
10.0312500 52.1 4.3 54.0 1.0 -1.0 20.0
10.0390625 52.1 4.3 55.0 1.0 -1.0 30.0
10.0468750 52.1 4.3 56.0 1.0 -1.0 40.0
10.0546875 52.1 4.3 57.0 1.0 -1.0 50.0
10.0625000 52.1 4.3 58.0 1.0 -1.0 60.0
)";

// ---- Console pieces ----------------------------------------------------

const std::string banner = "- EGI_OXTS -\n";
// Builds the echo of tau that follows the dialogue; field is the value exactly as the program
// formats it, e.g. "   0.0" for tau 0 and "  -5.0" for -5. This echo ends its own line; when the
// OXTS name comes at a prompt, the Dialogue rows build that line by hand, because the prompt
// follows the echo on it.
std::string echo(std::string_view field) {
  return "draping time constant OXTS to EGI (sec): " + std::string(field) + "\n";
}
// Each phase heading opens with its own blank line, so the console pieces join with no separator
// between them.
const std::string reading_oxts = "\n- Reading OXTS data\n";
const std::string reading_egi = "\n- Reading EGI data\n";
// 720 s average and 900 s largest gap are too wide for F6.3.
const std::string stats_a =
    "read      5 oxts data, time interval:  10.0000  11.0000\n"
    "average time spacing:****** sec, max gap:****** sec at  10.2500\n";
// Nine records 1/128 h apart: the span of 0.0625 h is 225 s, and 225 / 9 gives the 25.000 average.
// Every gap is 28.125 s, and the first of the equal gaps, the one ending at 10.0078125, is named
// as the largest.
const std::string stats_fine =
    "read      9 oxts data, time interval:  10.0000  10.0625\n"
    "average time spacing:25.000 sec, max gap:28.125 sec at  10.0078\n";
// Gaps 360 (from 9.90, never the largest), 1800 and 1800: the first 1800 wins.
const std::string egi_stats_span =
    "number of egi data read in oxts time interval:       3\n"
    "average time spacing: ****** sec, max gap:****** sec at  10.5000\n";
// count is the seven-character I7 text of the number of corrected OXTS records, padded by the
// caller, e.g. "      5"; a blank line comes before it.
std::string draped(std::string_view count) {
  return "\nDraped oxts recs output:" + std::string(count) + " on navblend.coo\n";
}

// A whole console of a run over ox_a and egi_span with the given echo field.
std::string span_console(std::string_view tau_field) {
  // The console of a successful run over ox_a and egi_span: the window runs from the first EGI
  // record, 9.90, to 11.10, so all five OXTS records are draped whatever altsel and tau the
  // dialogue gives.
  return banner + echo(tau_field) + reading_oxts + stats_a + reading_egi + egi_stats_span +
         draped("      5");
}

// ---- Result files of ox_a against egi_span -----------------------------

// Differences at 10.00, 10.50 and 11.00; the heading difference at 10.50,
// 179 - -178 = 357, shows as -3.
const std::string dif_span_alt8 =
    " 10.0000000   0.1000000    0.1000000     2.000   0.050   0.050   -2.000\n"
    " 10.5000000   0.0500000   -0.0500000     1.000  -0.050  -0.050   -3.000\n"
    " 11.0000000  -0.0500000    0.0500000     1.000   0.050  -0.050    1.000\n";
// With altsel true the altitude difference takes the EGI record's 4th value (99.0, 101.5, 104.5)
// instead of its 8th (98, 101, 103): at 10.00 the OXTS altitude 100 gives 1 instead of 2, and at
// 11.00 its 104 gives -0.5 instead of 1. The other channels are those of dif_span_alt8.
const std::string dif_span_alt4 =
    " 10.0000000   0.1000000    0.1000000     1.000   0.050   0.050   -2.000\n"
    " 10.5000000   0.0500000   -0.0500000     0.500  -0.050  -0.050   -3.000\n"
    " 11.0000000  -0.0500000    0.0500000    -0.500   0.050  -0.050    1.000\n";
// Raw differences: at the EGI times the corrected record is the EGI record;
// 179 - -3 = 182 wraps to -178.
const std::string coo_span_alt8 =
    " 10.0000000   0.9000000    1.9000000    98.000   0.450  -0.550  172.000\n"
    " 10.2500000   1.0250000    2.1750000    99.500   0.600  -0.400  177.500\n"
    " 10.5000000   1.1500000    2.4500000   101.000   0.750  -0.250 -178.000\n"
    " 10.7500000   1.3000000    2.6000000   102.000   0.800  -0.150 -174.000\n"
    " 11.0000000   1.4500000    2.7500000   103.000   0.850  -0.050 -171.000\n";
// At each EGI time the corrected altitude is that record's 4th value. At 10.25 the difference is
// halfway between 1 and 0.5, so 101 - 0.75 = 100.25; at 10.75 it is halfway between 0.5 and -0.5,
// so 103 stays 103.
const std::string coo_span_alt4 =
    " 10.0000000   0.9000000    1.9000000    99.000   0.450  -0.550  172.000\n"
    " 10.2500000   1.0250000    2.1750000   100.250   0.600  -0.400  177.500\n"
    " 10.5000000   1.1500000    2.4500000   101.500   0.750  -0.250 -178.000\n"
    " 10.7500000   1.3000000    2.6000000   103.000   0.800  -0.150 -174.000\n"
    " 11.0000000   1.4500000    2.7500000   104.500   0.850  -0.050 -171.000\n";
// tau 0.5: a = 1/2, b = 0. Channel 2 differences 0.1, 0.05, -0.05 go forward
// to 0.1, 0.075, 0 and backward to 0.0875, 0.0375, 0; the last value is the
// forward pass's. 0.5875 and -0.1625 sit on ties that the stored values decide.
const std::string coo_span_alt8_smooth =
    " 10.0000000   0.9125000    1.9375000    98.250   0.475  -0.525  172.250\n"
    " 10.2500000   1.0375000    2.1625000    99.500   0.588  -0.400  177.000\n"
    " 10.5000000   1.1625000    2.3875000   100.750   0.700  -0.275 -179.250\n"
    " 10.7500000   1.2812500    2.5937500   101.875   0.800  -0.163 -173.625\n"
    " 11.0000000   1.4000000    2.8000000   103.000   0.900  -0.050 -169.000\n";
const std::string coo_span_alt4_smooth =
    " 10.0000000   0.9125000    1.9375000    99.125   0.475  -0.525  172.250\n"
    " 10.2500000   1.0375000    2.1625000   100.375   0.588  -0.400  177.000\n"
    " 10.5000000   1.1625000    2.3875000   101.625   0.700  -0.275 -179.250\n"
    " 10.7500000   1.2812500    2.5937500   102.812   0.800  -0.163 -173.625\n"
    " 11.0000000   1.4000000    2.8000000   104.000   0.900  -0.050 -169.000\n";

// Builds one successful row over ox_a and egi_span. params is the dialogue's third record and
// tau_field the echo it must produce; alt4 takes the altitude from the EGI 4th value, and smooth
// selects the smoothed corrected file. The difference file does not depend on smooth, because it
// keeps the raw differences.
whole_run span_case(std::string name, std::string params, std::string tau_field, bool alt4,
                    bool smooth) {
  // Designated initializers must follow whole_run's member order, so a field added to a row goes
  // where the structure declares it; members left out keep their defaults.
  return {.name = std::move(name),
          .oxts = ox_a,
          .egi = egi_span,
          .dialogue = "egi.txt\noxts.txt\n" + params,
          .out = span_console(tau_field),
          .err = "",
          .status = 0,
          .dif = holding(alt4 ? dif_span_alt4 : dif_span_alt8),
          .coo = holding(smooth ? (alt4 ? coo_span_alt4_smooth : coo_span_alt8_smooth)
                                : (alt4 ? coo_span_alt4 : coo_span_alt8))};
}

// Altsel F and tau 0: the altitude comes from each EGI record's 8th value and no smoothing is
// done, which is what the unsmoothed expected files assume.
const std::string plain_dialogue = "egi.txt\noxts.txt\n0 0 F 0\n";

// ---- Windows, skipped and accepted records, tlast ------------------------

TEST(MergeRun, WindowsAndRecords) {
  // In the window row, tfirst is 10.125 and the 11.125 record past the span sets tlast, so OXTS
  // 10.0 is left out and 11.0 kept. OXTS records before the first accepted EGI time or after the
  // last take the nearest end's difference. 10.5625 lies a quarter of the way from 10.5
  // (difference -2) to 10.75 (-3), so it takes -2.25, which the all-zero trajectory shows as 2.25.
  const whole_run cases[] = {
      span_case("egi log around the oxts span: 9.90 apart, 9.95 skipped, 11.10 "
                "ends it",
                "0 0 F 0\n", "   0.0", false, false),
      {.name = "window inside the span: margins take the end corrections, 10.0 "
               "left out",
       .oxts = "10.0 0 0 0 0 0 0\n10.125 0 0 0 0 0 0\n10.1875 0 0 0 0 0 0\n"
               "10.25 0 0 0 0 0 0\n10.5625 0 0 0 0 0 0\n10.875 0 0 0 0 0 0\n"
               "10.9375 0 0 0 0 0 0\n11.0 0 0 0 0 0 0\n",
       .egi = "10.125 9 9 9 9 9 9 9\n10.25 1 2 10 -1 0.5 1 20\n10.5 2 4 20 -2 "
              "1 2 40\n"
              "10.75 3 6 30 -3 1.5 3 60\n10.875 4 8 40 -4 2 4 80\n11.125 0 0 0 "
              "0 0 0 0\n",
       .dialogue = "egi.txt\noxts.txt\n0 0 T 0\n",
       // Gaps 450 225 225 1125 1125 225 225: the first 1125 is the largest.
       .out = banner + echo("   0.0") + reading_oxts +
              "read      8 oxts data, time interval:  10.0000  11.0000\n"
              "average time spacing:****** sec, max gap:****** sec at  10.5625\n" +
              reading_egi +
              "number of egi data read in oxts time interval:       4\n"
              "average time spacing: ****** sec, max gap:****** sec at  "
              "10.5000\n" +
              draped("      7"),
       .dif = holding(" 10.2500000  -1.0000000   -2.0000000   -10.000   1.000  -0.500  "
                      " -1.000\n"
                      " 10.5000000  -2.0000000   -4.0000000   -20.000   2.000  -1.000  "
                      " -2.000\n"
                      " 10.7500000  -3.0000000   -6.0000000   -30.000   3.000  -1.500  "
                      " -3.000\n"
                      " 10.8750000  -4.0000000   -8.0000000   -40.000   4.000  -2.000  "
                      " -4.000\n"),
       // The trajectory is all zeros, so each record shows the correction.
       .coo = holding(" 10.1250000   1.0000000    2.0000000    10.000  -1.000   0.500  "
                      "  1.000\n"
                      " 10.1875000   1.0000000    2.0000000    10.000  -1.000   0.500  "
                      "  1.000\n"
                      " 10.2500000   1.0000000    2.0000000    10.000  -1.000   0.500  "
                      "  1.000\n"
                      " 10.5625000   2.2500000    4.5000000    22.500  -2.250   1.125  "
                      "  2.250\n"
                      " 10.8750000   4.0000000    8.0000000    40.000  -4.000   2.000  "
                      "  4.000\n"
                      " 10.9375000   4.0000000    8.0000000    40.000  -4.000   2.000  "
                      "  4.000\n"
                      " 11.0000000   4.0000000    8.0000000    40.000  -4.000   2.000  "
                      "  4.000\n")},
      {.name = "fine grid: the first gap counts in the average, never as the "
               "largest",
       .oxts = ox_fine,
       // Gaps 112.5 (from the first record), 14.0625, 98.4375 and 28.125;
       // 10.01171875 shows a tie at 7 decimals, 98.4375 one at 3.
       .egi = "9.9765625 0 0 0 0 0 0 0\n"
              "10.0078125 52.1000001 4.2999999 49.0 0.9 -1.1 15.0 48.0\n"
              "10.01171875 52.1000002 4.2999998 49.5 0.8 -1.2 16.0 48.5\n"
              "10.0390625 52.1000003 4.2999997 50.0 0.7 -1.3 17.0 49.0\n"
              "10.046875 52.1000004 4.2999996 50.5 0.6 -1.4 18.0 49.5\n",
       .dialogue = "egi.txt\noxts.txt\n0 0 F 2\n",
       .out = banner + echo("   2.0") + reading_oxts + stats_fine + reading_egi +
              "number of egi data read in oxts time interval:       4\n"
              "average time spacing: 63.281 sec, max gap:98.438 sec at  "
              "10.0391\n" +
              draped("      7"),
       .dif = holding(" 10.0078125  -0.0000001    0.0000001     3.000   0.100   0.100  "
                      "-25.000\n"
                      " 10.0117188  -0.0000002    0.0000002     3.000   0.200   0.200  "
                      "-21.000\n"
                      " 10.0390625  -0.0000003    0.0000003     6.000   0.300   0.300  "
                      " 13.000\n"
                      " 10.0468750  -0.0000004    0.0000004     6.500   0.400   0.400  "
                      " 22.000\n"),
       // The log ends at 10.046875: the two later OXTS records are left out.
       .coo = holding(" 10.0000000  52.1000002    4.2999998    46.407   0.839  -1.161  "
                      " -3.391\n"
                      " 10.0078125  52.1000002    4.2999998    47.407   0.839  -1.161  "
                      "  6.609\n"
                      " 10.0156250  52.1000002    4.2999998    47.946   0.799  -1.201  "
                      " 10.435\n"
                      " 10.0234375  52.1000002    4.2999998    48.814   0.790  -1.210  "
                      " 18.744\n"
                      " 10.0312500  52.1000002    4.2999998    49.683   0.781  -1.219  "
                      " 27.053\n"
                      " 10.0390625  52.1000002    4.2999998    50.552   0.771  -1.229  "
                      " 35.362\n"
                      " 10.0468750  52.1000002    4.2999998    51.340   0.757  -1.243  "
                      " 42.672\n")},
      {.name = "egi log ends inside the span: tlast 10.60, later oxts records "
               "left out",
       .oxts = ox_a,
       .egi = "9.90 0 0 0 0 0 0 0\n"
              "10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n"
              "10.50 1.15 2.45 101.5 0.75 -0.25 -178.0 101.0\n"
              "10.60 1.15 2.45 101.5 0.75 -0.25 -178.0 101.0\n",
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts + stats_a + reading_egi + egi_stats_span +
              draped("      3"),
       .dif = holding(" 10.0000000   0.1000000    0.1000000     2.000   0.050   0.050  "
                      " -2.000\n"
                      " 10.5000000   0.0500000   -0.0500000     1.000  -0.050  -0.050  "
                      " -3.000\n"
                      " 10.6000000   0.0900000    0.0300000     1.400  -0.010  -0.010  "
                      " -0.600\n"),
       .coo = holding(" 10.0000000   0.9000000    1.9000000    98.000   0.450  -0.550  "
                      "172.000\n"
                      " 10.2500000   1.0250000    2.1750000    99.500   0.600  -0.400  "
                      "177.500\n"
                      " 10.5000000   1.1500000    2.4500000   101.000   0.750  -0.250 "
                      "-178.000\n")},
      {.name = "egi log cut short inside a record: tlast is that record's "
               "first number",
       .oxts = ox_a,
       .egi = "9.90 0 0 0 0 0 0 0\n"
              "10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n"
              "10.50 1.15 2.45 101.5 0.75 -0.25 -178.0 101.0\n"
              "10.80 1 2\n",
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts + stats_a + reading_egi +
              "number of egi data read in oxts time interval:       2\n"
              "average time spacing: ****** sec, max gap:****** sec at  "
              "10.5000\n" +
              draped("      4"),
       .err =
           "navblend: egi.txt:4:1: warning: the last record holds only 3 of 8 values and the "
           "log ends there: the merge drops it, though the time read from it still "
           "ends the window of corrected OXTS records; complete it or remove it\n"
           "navblend: the results are likely wrong; navblend --check with the same dialogue tells "
           "why, with the lines\n",
       .dif = holding(" 10.0000000   0.1000000    0.1000000     2.000   0.050   0.050  "
                      " -2.000\n"
                      " 10.5000000   0.0500000   -0.0500000     1.000  -0.050  -0.050  "
                      " -3.000\n"),
       .coo = holding(" 10.0000000   0.9000000    1.9000000    98.000   0.450  -0.550  "
                      "172.000\n"
                      " 10.2500000   1.0250000    2.1750000    99.500   0.600  -0.400  "
                      "177.500\n"
                      " 10.5000000   1.1500000    2.4500000   101.000   0.750  -0.250 "
                      "-178.000\n"
                      " 10.7500000   1.2500000    2.6500000   102.000   0.850  -0.150 "
                      "-172.000\n")},
      {.name = "records before the start: 9.9 skipped between accepted ones, "
               "9.5 last",
       .oxts = ox_fine,
       // The gap to 10.015625 runs from 10.0078125, not from 9.9; tlast is
       // 9.5, so the window holds no OXTS record.
       .egi = "10.0 0 0 0 0 0 0 0\n"
              "10.0078125 52.1 4.3 0 1 -1 -10 51\n"
              "9.9 0 0 0 0 0 0 0\n"
              "10.015625 52.1 4.3 0 1 -1 0 52\n"
              "10.0234375 52.1 4.3 0 1 -1 10 53\n"
              "9.5 0 0 0 0 0 0 0\n",
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts + stats_fine + reading_egi +
              "number of egi data read in oxts time interval:       3\n"
              "average time spacing: 28.125 sec, max gap:28.125 sec at  "
              "10.0156\n" +
              draped("      0"),
       .err = "navblend: navblend.coo: warning: no OXTS record lies inside the EGI window: the "
              "file holds no record\n"
              "navblend: the results are likely wrong; navblend --check with the same dialogue "
              "tells why, with the lines\n",
       .dif = holding(" 10.0078125   0.0000000    0.0000000     0.000   0.000   0.000  "
                      "  0.000\n"
                      " 10.0156250   0.0000000    0.0000000     0.000   0.000   0.000  "
                      "  0.000\n"
                      " 10.0234375   0.0000000    0.0000000     0.000   0.000   0.000  "
                      "  0.000\n"),
       .coo = holding("")},
      {.name = "heading seam: differences of exactly -180 and 180 stay, others "
               "wrap once",
       .oxts = "10.00 0 0 0 0 0 190\n10.25 0 0 0 0 0 10\n10.50 0 0 0 0 0 179\n"
               "10.75 0 0 0 0 0 181\n",
       // -170 - 10, 10 - 350, 179 - -179, 180 (halfway over the seam) - 0,
       // -179 - -182; then -179 - 3 wraps to 178 in the corrected record.
       .egi = "9.75 0 0 0 0 0 0 0\n10.00 0 0 0 0 0 10 0\n10.25 0 0 0 0 0 350 0\n"
              "10.50 0 0 0 0 0 -179 0\n10.625 0 0 0 0 0 0 0\n10.75 0 0 0 0 0 -182 "
              "0\n",
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts +
              "read      4 oxts data, time interval:  10.0000  10.7500\n"
              "average time spacing:****** sec, max gap:****** sec at  10.2500\n" +
              reading_egi +
              "number of egi data read in oxts time interval:       5\n"
              "average time spacing: ****** sec, max gap:****** sec at  "
              "10.2500\n" +
              draped("      4"),
       .dif = holding(" 10.0000000   0.0000000    0.0000000     0.000   0.000   0.000 "
                      "-180.000\n"
                      " 10.2500000   0.0000000    0.0000000     0.000   0.000   0.000  "
                      " 20.000\n"
                      " 10.5000000   0.0000000    0.0000000     0.000   0.000   0.000  "
                      " -2.000\n"
                      " 10.6250000   0.0000000    0.0000000     0.000   0.000   0.000  "
                      "180.000\n"
                      " 10.7500000   0.0000000    0.0000000     0.000   0.000   0.000  "
                      "  3.000\n"),
       .coo = holding(" 10.0000000   0.0000000    0.0000000     0.000   0.000   0.000  "
                      " 10.000\n"
                      " 10.2500000   0.0000000    0.0000000     0.000   0.000   0.000  "
                      "-10.000\n"
                      " 10.5000000   0.0000000    0.0000000     0.000   0.000   0.000 "
                      "-179.000\n"
                      " 10.7500000   0.0000000    0.0000000     0.000   0.000   0.000  "
                      "178.000\n")},
      // Zero differences, so each corrected heading is the loaded one,
      // wrapped once each way: only 541, stored as 181, shows the load's
      // single turn (an unlowered 541 would show 181).
      {.name = "oxts headings come down one turn, once",
       .oxts = "10.0 0 0 0 0 0 0\n10.125 0 0 0 0 0 180\n10.25 0 0 0 0 0 180.5\n"
               "10.375 0 0 0 0 0 359.9\n10.5 0 0 0 0 0 360\n10.625 0 0 0 0 0 540\n"
               "10.75 0 0 0 0 0 541\n10.875 0 0 0 0 0 -190\n",
       .egi = "9.9 0 0 0 0 0 0 0\n10.0 0 0 0 0 0 0 0\n10.125 0 0 0 0 0 180 0\n"
              "11.0 0 0 0 0 0 0 0\n",
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts +
              "read      8 oxts data, time interval:  10.0000  10.8750\n"
              "average time spacing:****** sec, max gap:****** sec at  10.1250\n" +
              reading_egi +
              "number of egi data read in oxts time interval:       2\n"
              "average time spacing: ****** sec, max gap:****** sec at  10.1250\n" +
              draped("      8"),
       .dif = holding(" 10.0000000   0.0000000    0.0000000     0.000   0.000   0.000    0.000\n"
                      " 10.1250000   0.0000000    0.0000000     0.000   0.000   0.000    0.000\n"),
       .coo = holding(" 10.0000000   0.0000000    0.0000000     0.000   0.000   0.000    0.000\n"
                      " 10.1250000   0.0000000    0.0000000     0.000   0.000   0.000  180.000\n"
                      " 10.2500000   0.0000000    0.0000000     0.000   0.000   0.000 -179.500\n"
                      " 10.3750000   0.0000000    0.0000000     0.000   0.000   0.000   -0.100\n"
                      " 10.5000000   0.0000000    0.0000000     0.000   0.000   0.000    0.000\n"
                      " 10.6250000   0.0000000    0.0000000     0.000   0.000   0.000  180.000\n"
                      " 10.7500000   0.0000000    0.0000000     0.000   0.000   0.000 -179.000\n"
                      " 10.8750000   0.0000000    0.0000000     0.000   0.000   0.000  170.000\n")},
  };
  // In the cut-short row, OXTS 10.75 lies after the last accepted EGI time 10.50 but before tlast
  // 10.80, so it takes the end difference: heading 185, loaded as -175, minus -3 gives -172, and
  // altitude 103 minus 1 gives 102.
  check_rows(cases);
}

// ---- The dialogue: altsel spellings, tau, nulls, slashes, names -----------

TEST(MergeRun, Dialogue) {
  // The prompt asked for when the OXTS name is blank; UNIT 10 is the unit the OXTS log is opened
  // on, as the open error in Stops names it.
  const std::string prompt = "Please enter file name\n UNIT 10:";
  // The third dialogue record is read by list-directed rules. A comma with nothing before it is a
  // null that leaves the value as it was, and 2* repeats a null. A slash ends the record and
  // leaves the rest at their starting values, altsel false and tau 0. The record may run over two
  // lines, and altsel takes the logical spellings T, t, .TRUE. and .false..
  const whole_run cases[] = {
      span_case("altsel .TRUE. takes the 4th value", "0 0 .TRUE. 0\n", "   0.0", true, false),
      span_case("altsel t", "0 0 t 0\n", "   0.0", true, false),
      span_case("altsel F takes the 8th value", "0 0 F 0\n", "   0.0", false, false),
      span_case("altsel .false.", "0 0 .false. 0\n", "   0.0", false, false),
      span_case("tau 0.5 smooths; the difference file keeps the raw values", "0 0 F 0.5\n",
                "   0.5", false, true),
      span_case("tau negative: shown, no smoothing", "0 0 F -5\n", "  -5.0", false, false),
      span_case("two null values", ",,T,0.5\n", "   0.5", true, true),
      span_case("a repeat of nulls", "2*,T,0.5\n", "   0.5", true, true),
      span_case("a slash after two values leaves altsel false and tau 0", "1 2 /\n", "   0.0",
                false, false),
      span_case("a slash before tau", "1 2 T /\n", "   0.0", true, false),
      span_case("the record over two lines", "1.0 2.0\nT 0.5\n", "   0.5", true, true),
      {.name = "an empty environment: the program takes nothing from it",
       .oxts = ox_a,
       .egi = egi_span,
       .dialogue = plain_dialogue,
       .environment = std::vector<std::string>{},
       .out = span_console("   0.0"),
       .dif = holding(dif_span_alt8),
       .coo = holding(coo_span_alt8)},
      {.name = "a number for altsel",
       .oxts = ox_a,
       .egi = egi_span,
       .dialogue = "egi.txt\noxts.txt\n1.0 2.0 1 30\n",
       .out = banner,
       .err = "Invalid LOGICAL input (unit= 5).\n@where\n"
              "navblend: <stdin>:3: this record\n",
       .status = 4,
       .dif = absent(),
       .coo = absent()},
      {.name = "input ends before the second name",
       .oxts = ox_a,
       .egi = egi_span,
       .dialogue = "egi.txt\n",
       .out = banner,
       .err = "An endfile record was detected in a READ statement (unit= "
              "5).\n@where\n"
              "navblend: <stdin>: the file ends before the record this read needs\n",
       .status = 12,
       .dif = absent(),
       .coo = absent()},
      // The prompt follows the echo on its line: a pending line end is not
      // written first.
      {.name = "a blank OXTS name: the name comes at the prompt",
       .oxts = ox_a,
       .egi = egi_span,
       .dialogue = "egi.txt\n\n0 0 F 0\noxts.txt\n",
       .out = banner + "draping time constant OXTS to EGI (sec):    0.0" + prompt + "\n" +
              reading_oxts + stats_a + reading_egi + egi_stats_span + draped("      5"),
       .dif = holding(dif_span_alt8),
       .coo = holding(coo_span_alt8)},
      {.name = "a blank OXTS name and no more input: the prompt is not repeated",
       .oxts = ox_a,
       .egi = egi_span,
       .dialogue = "egi.txt\n\n0 0 F 0\n",
       .out = banner + "draping time constant OXTS to EGI (sec):    0.0" + prompt + "\n",
       .err = "An endfile record was detected in a READ statement (unit= "
              "5).\n@where\n"
              "navblend: <stdin>: the file ends before the record this read needs\n",
       .status = 12,
       .dif = absent(),
       .coo = absent()},
  };
  // The failing rows expect no result file at all: both stops come while the dialogue is read,
  // before navblend.dif and navblend.coo exist. Status 4 goes with the number given for altsel,
  // and 12 with the input that ends too soon.
  check_rows(cases);
}

// ---- Stops and error reports --------------------------------------------

TEST(MergeRun, Stops) {
  // The console as far as the OXTS statistics, shared by the stops that come in the EGI phase.
  const std::string console_oxts_a = banner + echo("   0.0") + reading_oxts + stats_a;
  // Where a stop comes decides the files. A log that cannot be opened leaves no result file. Any
  // later stop leaves both files made: empty, or holding the records accepted so far, as the
  // one-record row's difference file shows. Status 1 goes with the program's own stops, 4 with a
  // value that does not parse, 8 with a missing log, and 12 with a log that ends too soon.
  const whole_run cases[] = {
      {.name = "time inversion: the later time first, the files stay empty",
       .oxts = "10.0 0 0 0 0 0 0\n10.1 0 0 0 0 0 0\n10.05 0 0 0 0 0 0\n",
       .egi = egi_span,
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts + "10.05000000000000\n",
       .err = " *** time inversion\n"
              "navblend: oxts.txt:3: this record\n",
       .status = 1,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "one record inside the span: statistics, then too few",
       .oxts = ox_a,
       .egi = "9.90 0 0 0 0 0 0 0\n10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n"
              "11.5 0 0 0 0 0 0 0\n",
       .dialogue = plain_dialogue,
       .out = console_oxts_a + reading_egi +
              "number of egi data read in oxts time interval:       1\n"
              "average time spacing: ****** sec, max gap: 0.000 sec at   0.0000\n",
       .err = "*** too few egi pts\n"
              "navblend: egi.txt: 1 record lies inside the OXTS span of 10 to 11 h; its first "
              "record is at 9.9 h and the last one read at 11.5 h\n",
       .status = 1,
       .dif = holding(" 10.0000000   0.1000000    0.1000000     2.000   0.050   0.050  "
                      " -2.000\n"),
       .coo = holding("")},
      {.name = "only the first egi record: 0 over 0",
       .oxts = ox_a,
       .egi = "10.0 0 0 0 0 0 0 0\n",
       .dialogue = plain_dialogue,
       .out = console_oxts_a + reading_egi +
              "number of egi data read in oxts time interval:       0\n"
              "average time spacing: -NaN   sec, max gap: 0.000 sec at   0.0000\n",
       .err = "*** too few egi pts\n"
              "navblend: egi.txt: 0 records lie inside the OXTS span of 10 to 11 h; its only "
              "record is at 10 h\n",
       .status = 1,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "empty oxts log: the first loop record ends the loop, a NaN "
               "time too",
       .oxts = "",
       .egi = "10.0 0 0 0 0 0 0 0\nnan 0 0 0 0 0 0 0\n",
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts +
              "read      0 oxts data, time interval:   0.0000   0.0000\n"
              "average time spacing:-NaN   sec, max gap: 0.000 sec at   0.0000\n" +
              reading_egi +
              "number of egi data read in oxts time interval:       0\n"
              "average time spacing: -NaN   sec, max gap: 0.000 sec at   0.0000\n",
       .err = "*** too few egi pts\n"
              "navblend: egi.txt: the OXTS log holds no record, so no span to read in\n",
       .status = 1,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "missing oxts log: no result file is made",
       .oxts = std::nullopt,
       .egi = egi_span,
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0"),
       .err = "The value of the STATUS specifier in an OPEN statement does not "
              "match the file "
              "status (unit=10).\n@where\n"
              "navblend: unit 10, oxts.txt: no such file; looked for in @dir\n",
       .status = 8,
       .dif = absent(),
       .coo = absent()},
      {.name = "missing egi log",
       .oxts = ox_a,
       .egi = std::nullopt,
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0"),
       .err = "The value of the STATUS specifier in an OPEN statement does not "
              "match the file "
              "status (unit=11).\n@where\n"
              "navblend: unit 11, egi.txt: no such file; looked for in @dir\n",
       .status = 8,
       .dif = absent(),
       .coo = absent()},
      {.name = "empty egi log: the first record is required",
       .oxts = ox_a,
       .egi = "",
       .dialogue = plain_dialogue,
       .out = console_oxts_a + reading_egi,
       .err = "An endfile record was detected in a READ statement "
              "(unit=11).\n@where\n"
              "navblend: egi.txt: the file ends before the record this read needs\n",
       .status = 12,
       .dif = holding(""),
       .coo = holding("")},
      {.name = "a malformed oxts value",
       .oxts = "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n10.25 1x1 2.2 101.0 0.6 "
               "-0.4 175.0\n",
       .egi = egi_span,
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts,
       .err = "Invalid decimal character x was detected (unit=10).\n"
              "(the relative position causing an error in a record = 8 )\n"
              "10.25 1x1 2.2 101.0 0.6 -0.4 175.0\n"
              "       ?\n"
              "@where\n"
              "navblend: oxts.txt:2:8: this record\n",
       .status = 4,
       .dif = holding(""),
       .coo = holding("")},
  };
  // The time inversion row shows the offending time with sixteen significant digits before the
  // message. The malformed-value row shows the record, then a ? under its 8th column.
  check_rows(cases);
}

// ---- NaN and infinities in the logs ----------------------------------------

TEST(MergeRun, NanAndInf) {
  // Non-finite values are not refused: each row's run writes both files, and the numeric fields
  // that the values reach hold NaN, -NaN or Inf, left-aligned and padded to the field width.
  const whole_run cases[] = {
      // One OXTS record: each look-up is the single entry; the two accepted
      // records share one time, so the correction is 0/0 for every channel.
      {.name = "single oxts record and two equal egi times",
       .oxts = "10.5 1 2 3 4 5 6\n",
       .egi = "10.0 0 0 0 0 0 0 0\n10.5 0.5 1.5 0 3.5 4.5 5.5 2.5\n"
              "10.5 0.5 1.5 0 3.5 4.5 5.5 2.5\n10.75 0 0 0 0 0 0 0\n",
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts +
              "read      1 oxts data, time interval:  10.5000  10.5000\n"
              "average time spacing: 0.000 sec, max gap: 0.000 sec at   0.0000\n" +
              reading_egi +
              "number of egi data read in oxts time interval:       2\n"
              "average time spacing: ****** sec, max gap: 0.000 sec at   "
              "0.0000\n" +
              draped("      1"),
       .dif = holding(" 10.5000000   0.5000000    0.5000000     0.500   0.500   0.500  "
                      "  0.500\n"
                      " 10.5000000   0.5000000    0.5000000     0.500   0.500   0.500  "
                      "  0.500\n"),
       .coo = holding(" 10.5000000-NaN        -NaN         -NaN      -NaN    -NaN    "
                      "-NaN     \n")},
      // The search stops at the NaN abscissa instead of running for ever; the
      // NaN record itself is never draped.
      {.name = "a NaN oxts time",
       .oxts = "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n10.25 1.1 2.2 101.0 0.6 "
               "-0.4 175.0\n"
               "nan 1.2 2.4 102.0 0.7 -0.3 179.0\n10.75 1.3 2.6 103.0 0.8 -0.2 "
               "185.0\n"
               "11.00 1.4 2.8 104.0 0.9 -0.1 190.0\n",
       .egi = egi_span,
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts +
              "read      5 oxts data, time interval:  10.0000  11.0000\n"
              "average time spacing:NaN    sec, max gap:****** sec at  10.2500\n" +
              reading_egi + egi_stats_span + draped("      4"),
       .err = "navblend: oxts.txt: warning: the log holds NaN or infinite values; every result "
              "they reach is NaN or asterisks\n"
              "navblend: the results are likely wrong; navblend --check with the same dialogue "
              "tells why, with the lines\n",
       .dif = holding(" 10.0000000   0.1000000    0.1000000     2.000   0.050   0.050  "
                      " -2.000\n"
                      " 10.5000000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"
                      " 11.0000000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"),
       .coo = holding(" 10.0000000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"
                      " 10.2500000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"
                      " 10.7500000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"
                      " 11.0000000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n")},
      {.name = "a NaN egi time is accepted and spreads",
       .oxts = ox_a,
       .egi = "9.90 0 0 0 0 0 0 0\n10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n"
              "nan 1.15 2.45 101.5 0.75 -0.25 -178.0 101.0\n"
              "10.50 1.15 2.45 101.5 0.75 -0.25 -178.0 101.0\n11.10 0 0 0 0 0 "
              "0 0\n",
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts + stats_a + reading_egi +
              "number of egi data read in oxts time interval:       3\n"
              "average time spacing: NaN    sec, max gap: 0.000 sec at   "
              "0.0000\n" +
              draped("      5"),
       .err = "navblend: egi.txt: warning: the log holds NaN or infinite times; every result "
              "they reach is NaN or asterisks\n"
              "navblend: the results are likely wrong; navblend --check with the same dialogue "
              "tells why, with the lines\n",
       .dif = holding(" 10.0000000   0.1000000    0.1000000     2.000   0.050   0.050  "
                      " -2.000\n"
                      " NaN       NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"
                      " 10.5000000   0.0500000   -0.0500000     1.000  -0.050  -0.050  "
                      " -3.000\n"),
       .coo = holding(" 10.0000000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"
                      " 10.2500000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"
                      " 10.5000000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"
                      " 10.7500000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n"
                      " 11.0000000NaN         NaN          NaN       NaN     NaN     "
                      "NaN      \n")},
      // The window runs from a NaN: no OXTS time lies inside it, though the
      // OXTS times are in order and the EGI records are taken as usual.
      {.name = "a NaN first egi time opens no window",
       .oxts = ox_a,
       .egi = "nan 0 0 0 0 0 0 0\n10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n"
              "10.50 1.15 2.45 101.5 0.75 -0.25 -178.0 101.0\n"
              "11.00 1.45 2.75 104.5 0.85 -0.05 -171.0 103.0\n",
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts + stats_a + reading_egi +
              "number of egi data read in oxts time interval:       3\n"
              "average time spacing: NaN    sec, max gap:****** sec at  10.5000\n" +
              draped("      0"),
       .err = "navblend: navblend.coo: warning: no OXTS record lies inside the EGI window: the "
              "file holds no record\n"
              "navblend: the results are likely wrong; navblend --check with the same dialogue "
              "tells why, with the lines\n",
       .dif = holding(dif_span_alt8),
       .coo = holding("")},
      // Against an infinite difference the look-up gives an infinity between
      // entries and 0 * Inf or Inf - Inf, a NaN with its sign bit set, at them.
      {.name = "infinities in egi channels 3 and 6",
       .oxts = ox_a,
       .egi = "9.90 0 0 0 0 0 0 0\n9.95 0 0 0 0 0 0 0\n"
              "10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n"
              "10.50 1.15 -inf 101.5 0.75 inf -178.0 101.0\n"
              "11.00 1.45 2.75 104.5 0.85 -0.05 -171.0 103.0\n11.10 0 0 0 0 0 "
              "0 0\n",
       .dialogue = plain_dialogue,
       .out = span_console("   0.0"),
       .dif = holding(" 10.0000000   0.1000000    0.1000000     2.000   0.050   0.050  "
                      " -2.000\n"
                      " 10.5000000   0.0500000Inf               1.000  -0.050-Inf      "
                      " -3.000\n"
                      " 11.0000000  -0.0500000    0.0500000     1.000   0.050  -0.050  "
                      "  1.000\n"),
       .coo = holding(" 10.0000000   0.9000000-NaN             98.000   0.450-NaN      "
                      "172.000\n"
                      " 10.2500000   1.0250000-Inf             99.500   0.600Inf       "
                      "177.500\n"
                      " 10.5000000   1.1500000-NaN            101.000   0.750-NaN     "
                      "-178.000\n"
                      " 10.7500000   1.3000000-NaN            102.000   0.800-NaN     "
                      "-174.000\n"
                      " 11.0000000   1.4500000-NaN            103.000   0.850-NaN     "
                      "-171.000\n")},
  };
  // In the first row every difference is 0.5, since each OXTS value is 0.5 above the EGI one; the
  // altitude is 3 against the 8th value 2.5.
  check_rows(cases);
}

// ---- Result files that exist before the run --------------------------------

TEST(MergeRun, ResultFilesAlreadyThere) {
  // Ten thousand characters with no line end, longer than any new file: an old file that was not
  // cut to the new length would show trailing x's after the last record.
  const std::string old(10000, 'x');
  // A stop while the OXTS log is read leaves old files byte for byte, yet in Stops the same stop
  // leaves fresh empty files: files that exist are not emptied before the OXTS phase ends.
  const whole_run cases[] = {
      {.name = "longer old files end with the last new record",
       .oxts = ox_a,
       .egi = egi_span,
       .old_dif = old,
       .old_coo = old,
       .dialogue = plain_dialogue,
       .out = span_console("   0.0"),
       .dif = holding(dif_span_alt8),
       .coo = holding(coo_span_alt8)},
      {.name = "a stop in the oxts phase leaves old files as they were",
       .oxts = "10.0 0 0 0 0 0 0\n9.0 0 0 0 0 0 0\n",
       .egi = egi_span,
       .old_dif = old,
       .old_coo = old,
       .dialogue = plain_dialogue,
       .out = banner + echo("   0.0") + reading_oxts + "9.000000000000000\n",
       .err = " *** time inversion\n"
              "navblend: oxts.txt:2: this record\n",
       .status = 1,
       .dif = unchanged(),
       .coo = unchanged()},
  };
  check_rows(cases);
}

// ---- Capacity: 250000 records per series --------------------------------

// Times in whole units of 1e-7 hour, written with seven decimals: the field
// F10.7 shows each exactly as written.
std::string time_text(long units) {
  // Room for any long: its integer part, the point and seven digits.
  char buf[32];
  // Splits the units into whole hours and a seven-digit remainder padded with zeros: 100010002
  // gives "10.0010002", and 100000000 gives "10.0000000".
  std::snprintf(buf, sizeof buf, "%ld.%07ld", units / 10000000, units % 10000000);
  return buf;
}

// Constant channels, so every difference and correction is the same; only
// the times tell the records apart.
const std::string ox_values = " 0.5 0.25 100 1 -1 90\n";
// With the dialogue's F the altitude is the 8th value, 99, not the 4th, 0.
const std::string egi_values = " 0.4 0.2 0 0.5 -0.5 80 99\n";
// Each OXTS value minus the EGI one: 0.5 - 0.4, 0.25 - 0.2, 100 - 99, 1 - 0.5, -1 - -0.5 and 90 -
// 80.
const std::string dif_tail = "   0.1000000    0.0500000     1.000   0.500  -0.500   10.000\n";
// The OXTS values minus that constant difference give back the EGI values, the altitude 99
// included.
const std::string coo_tail = "   0.4000000    0.2000000    99.000   0.500  -0.500   80.000\n";

// n OXTS records: 10.0, then 10.001 on in steps of 1e-7 hour, so the one
// large gap (3.6 s) is the second. The EGI log's three records after its
// first lie inside the span from n = 4 on. `average`: the OXTS average
// spacing as the run shows it when the records fit.
whole_run oxts_capacity_case(int n, bool fits, const char* average) {
  // Record 1 is at 10.0000000, and record k from 2 on at 10.0010000 plus k - 2 units, so records 2
  // to 4 carry the three accepted EGI times.
  std::string oxts;
  for (int k = 1; k <= n; ++k)
    oxts += time_text(k == 1 ? 100000000 : 100010000 + (k - 2)) + ox_values;
  // The first EGI record, at 10.0, opens the window on the first OXTS record. The last, at
  // 10.0010002, is also tlast, since nothing follows it, so for n = 5 the OXTS record at
  // 10.0010003 falls outside and four records are draped either way.
  const std::string egi = "10.0000000 0 0 0 0 0 0 0\n10.0010000" + egi_values + "10.0010001" +
                          egi_values + "10.0010002" + egi_values;
  // The row starts as the failing run: the stop comes once the OXTS records are read, after the
  // OXTS heading, with both result files made and left empty.
  whole_run c{.name = std::to_string(n) + " oxts records",
              .oxts = oxts,
              .egi = egi,
              .dialogue = plain_dialogue,
              .out = banner + echo("   0.0") + reading_oxts,
              // The count a user needs: --capacity n takes the log.
              .err = "*** too many pts in oxts file, increase maxn\nnavblend: oxts.txt: " +
                     std::to_string(n) + " records; navblend --capacity " + std::to_string(n) +
                     " takes the log\n",
              .status = 1,
              .dif = holding(""),
              .coo = holding("")};
  // Rows that fit turn the failing row into the successful one, keeping its logs and dialogue.
  if (!fits) return c;
  // Seven digits and the terminator: the I7 count holds for n up to 9999999.
  char count[8];
  std::snprintf(count, sizeof count, "%7d", n);
  // EGI statistics: from the first record at 10.0 to 10.0010002 is 3.60072 s over 3 records, shown
  // as 1.200. The 3.6 s first gap counts in the average but never as the largest, so the largest
  // left is 1e-7 h, 0.36 ms, shown as 0.000 at 10.0010.
  c.out += std::string("read") + count + " oxts data, time interval:  10.0000  10.0010\n" +
           "average time spacing:" + average + " sec, max gap: 3.600 sec at  10.0010\n" +
           reading_egi +
           "number of egi data read in oxts time interval:       3\n"
           "average time spacing:  1.200 sec, max gap: 0.000 sec at  10.0010\n" +
           draped("      4");
  c.err = "";
  c.status = 0;
  // Only the three accepted records: the first EGI record opens the window and gets no difference.
  c.dif = holding(" 10.0010000" + dif_tail + " 10.0010001" + dif_tail + " 10.0010002" + dif_tail);
  // All four OXTS records lie in the window, and with a constant difference each corrected record
  // holds the EGI values.
  c.coo = holding(" 10.0000000" + coo_tail + " 10.0010000" + coo_tail + " 10.0010001" + coo_tail +
                  " 10.0010002" + coo_tail);
  return c;
}

// n EGI records inside a two-record trajectory after the first: 10.0000001,
// then 10.001 on in steps of 1e-7 hour; the largest gap is the second.
// `average`: their average spacing as the run shows it when they fit.
whole_run egi_capacity_case(int n, bool fits, const char* average) {
  // dif collects each accepted record's line as the log is built. The failing row expects it too,
  // because the n records already accepted are written before the stop.
  std::string egi = "10.0000000 0 0 0 0 0 0 0\n", dif;
  for (int j = 1; j <= n; ++j) {
    // Record 1 is at 10.0000001, just after the first record at 10.0, and record j from 2 on at
    // 10.0010000 plus j units. The 3.6 s gap is therefore the second, and for n below 10 the last
    // record sits at 10.001000n.
    const std::string t = time_text(j == 1 ? 100000001 : 100010000 + j);
    egi += t + egi_values;
    dif += " " + t + dif_tail;
  }
  // Two OXTS records an hour apart: the 1800 s average and the 3600 s largest gap are too wide for
  // F6.3. Tau 0.5 is echoed because this dialogue smooths.
  const std::string head = banner + echo("   0.5") + reading_oxts +
                           "read      2 oxts data, time interval:  10.0000  11.0000\n"
                           "average time spacing:****** sec, max gap:****** sec at  11.0000\n" +
                           reading_egi;
  // OXTS 10.0 and 11.0 span every EGI time, so each of the n records after the first is accepted.
  whole_run c{.name = std::to_string(n) + " accepted egi records",
              .oxts = "10.0" + ox_values + "11.0" + ox_values,
              .egi = egi,
              .dialogue = "egi.txt\noxts.txt\n0 0 F 0.5\n",
              .out = head,
              // The stop comes before the read for n + 1: --capacity n + 1.
              .err = "*** too many egi pts, increase maxn\nnavblend: egi.txt: " +
                     std::to_string(n) + " records lie inside the OXTS span; navblend --capacity " +
                     std::to_string(n + 1) + " takes the log\n",
              .status = 1,
              .dif = holding(dif),
              .coo = holding("")};
  if (!fits) return c;
  char count[8];
  std::snprintf(count, sizeof count, "%7d", n);
  // The largest gap, from 10.0000001 to 10.0010002, is 0.0010001 h, 3.60036 s, shown as 3.600 at
  // 10.0010. The first, 0.36 ms from the first record, never counts as the largest.
  c.out += std::string("number of egi data read in oxts time interval: ") + count + "\n" +
           "average time spacing: " + average + " sec, max gap: 3.600 sec at  10.0010\n" +
           draped("      1");
  c.err = "";
  c.status = 0;
  // Only OXTS 10.0 lies in the window, which ends at the last EGI time near 10.001. The constant
  // differences come out of the tau 0.5 smoothing unchanged, so the record shows the EGI values.
  c.coo = holding(" 10.0000000" + coo_tail);
  return c;
}

// The OXTS test comes after the read, the EGI test before it: at a capacity
// of 4, 4 OXTS records load, but 4 accepted EGI records stop the run even
// with nothing after them. The capacity a run takes is --capacity's, or the
// one its program was built with; --capacity lifts that too. Averages are
// over the records: 3.60072 s / 4 and 3.60108 s / 5 for OXTS, 3.60108 s / 3
// and 3.60144 s / 4 for EGI.
TEST(MergeRun, Capacity) {
  // One capacity row before it becomes a whole_run: the builder, its arguments and the binary to
  // run.
  struct capacity_case {
    // oxts_capacity_case or egi_capacity_case.
    whole_run (*make)(int n, bool fits, const char* average);
    int n;
    bool fits;
    const char* average;
    // Extra command-line arguments, --capacity here; with none the program runs at its build's own
    // capacity.
    std::vector<std::string> args = {};
    // Runs the binary built with a capacity of 4 instead of the usual one.
    bool small_build = false;
  };
  const std::vector<std::string> four = {"--capacity", "4"}, five = {"--capacity", "5"};
  // The first four rows set capacity 4 on the usual build. The next four get it from the small
  // build alone and must behave the same. The last two lift the small build to 5, so that 5 OXTS
  // records and 4 accepted EGI records fit.
  const capacity_case cases[] = {
      {.make = oxts_capacity_case, .n = 4, .fits = true, .average = " 0.900", .args = four},
      {.make = oxts_capacity_case, .n = 5, .fits = false, .average = "", .args = four},
      {.make = egi_capacity_case, .n = 3, .fits = true, .average = " 1.200", .args = four},
      {.make = egi_capacity_case, .n = 4, .fits = false, .average = "", .args = four},
      {.make = oxts_capacity_case, .n = 4, .fits = true, .average = " 0.900", .small_build = true},
      {.make = oxts_capacity_case, .n = 5, .fits = false, .average = "", .small_build = true},
      {.make = egi_capacity_case, .n = 3, .fits = true, .average = " 1.200", .small_build = true},
      {.make = egi_capacity_case, .n = 4, .fits = false, .average = "", .small_build = true},
      {.make = oxts_capacity_case,
       .n = 5,
       .fits = true,
       .average = " 0.720",
       .args = five,
       .small_build = true},
      {.make = egi_capacity_case,
       .n = 4,
       .fits = true,
       .average = " 0.900",
       .args = five,
       .small_build = true},
  };
  std::vector<whole_run> rows;
  for (const auto& c : cases) {
    // The builder gives the logs and the expected output; args and the build are set here, since
    // they change how the row is run, not what it expects.
    whole_run row = c.make(c.n, c.fits, c.average);
    row.args = c.args;
    row.small_build = c.small_build;
    // The name gains the build and the arguments, so that two rows with the same n stay apart in a
    // failure.
    row.name += c.small_build ? ", built with capacity 4" : "";
    for (const std::string& a : c.args) row.name += " " + a;
    rows.push_back(std::move(row));
  }
  check_rows(rows);
}

// ---- The example journey ---------------------------------------------------

// The README's first command, in a scratch directory: the results must be
// the reviewed files in examples/expected, byte for byte.
TEST(MergeRun, ExampleJourney) {
  // The trailing slash lets file names be appended directly.
  const std::string ex = std::string(NAVBLEND_SOURCE_DIR) + "/examples/";
  // from_dos brings the stored expected files to the "\n" form the rows use for CR LF, while the
  // install tests compare the same files raw.
  check_run({.name = "the example journey",
             .oxts = read_file(ex + "oxts.txt"),
             .egi = read_file(ex + "egi.txt"),
             .dialogue = read_file(ex + "dialogue.txt"),
             .out = from_dos(read_file(ex + "expected/console.txt")),
             .err = "",
             .status = 0,
             .dif = holding(from_dos(read_file(ex + "expected/navblend.dif"))),
             .coo = holding(from_dos(read_file(ex + "expected/navblend.coo")))});
}

// ---- Results against the plain look-up -----------------------------------

// The orders of times a merge meets: the look-ups may take their shortcuts
// only on times that never go back.
enum class times { increasing, repeated, stepping_back };

// One random journey: how many records each log has and how its times are ordered.
struct lookup_case {
  const char* name;
  int nox;     // OXTS records
  times oxts;  // increasing or repeated only: a step back stops the run
  int negi;    // EGI records after the first
  times egi;
};

// Logs of random values and the two result files they must give, worked out
// here with rlin itself: one halving search per value, no memory of the last
// bracket, one channel at a time.
struct lookup_journey {
  // The two logs as written, and the difference and corrected files the run must write from them.
  std::string oxts, egi, dif, coo;
};

// Builds the logs from rng and works out both result files with one rlin call per channel, a
// reference that does not share the merge's faster look-ups.
lookup_journey make_lookup_journey(const lookup_case& c, std::mt19937_64& rng) {
  // Positions from -90 to 90, OXTS headings from 0 to 360 so that about half are lowered on load,
  // and time steps of 0.001 to 0.004 h.
  std::uniform_real_distribution<double> value(-90, 90), angle(0, 360), step(0.001, 0.004);
  lookup_journey j;
  // A value written with six decimals; the merge reads the double strtod gives.
  auto put = [](std::string& log, double v) {
    char field[40];
    std::snprintf(field, sizeof field, " %.6f", v);
    log += field;
    // Returning the parsed field, not v, keeps the reference on the same double the merge will
    // read, so rounding to six decimals cannot set the two apart.
    return std::strtod(field, nullptr);
  };
  // Tables are 1-based, as rlin takes them: index 0 is never read.
  const auto n = static_cast<std::size_t>(c.nox);
  std::vector<double> tox(n + 1), ox[6];
  for (auto& s : ox) s.assign(n + 1, 0);
  double t = 10;
  for (std::size_t k = 1; k <= n; ++k) {
    // The first record stays at 10. With repeated OXTS times every fifth record keeps its
    // predecessor's time.
    if (k > 1 && !(c.oxts == times::repeated && k % 5 == 0)) t += step(rng);
    tox[k] = put(j.oxts, t);
    for (int ch = 0; ch < 5; ++ch) ox[ch][k] = put(j.oxts, value(rng));
    const double h = put(j.oxts, angle(rng));
    // A heading over 180 comes down one turn, e.g. 185 loads as -175.
    ox[5][k] = h > 180 ? h - 360 : h;  // as the merge loads it
    j.oxts += "\n";
  }
  // The EGI times lie inside the span, its first record too, so that OXTS
  // records at both ends fall outside the window.
  const double lo = tox[1] + 0.02, hi = tox[n] - 0.02;
  std::uniform_real_distribution<double> inside(lo, hi);
  // when[0] is the first EGI record, placed at lo so that it opens the window; the others are
  // drawn between lo and hi.
  std::vector<double> when(static_cast<std::size_t>(c.negi) + 1);
  when[0] = lo;
  for (std::size_t k = 1; k < when.size(); ++k) when[k] = inside(rng);
  // Sorting gives increasing times; the loop below then repeats or swaps some of them, from the
  // second accepted record on.
  std::sort(when.begin() + 1, when.end());
  for (std::size_t k = 2; k < when.size(); ++k) {
    // Every fourth accepted time copies its predecessor.
    if (c.egi == times::repeated && k % 4 == 0) when[k] = when[k - 1];
    // Every seventh time swaps with its predecessor, so the times go back once at each such pair.
    if (c.egi == times::stepping_back && k % 7 == 0) std::swap(when[k], when[k - 1]);
  }
  const auto m = static_cast<std::size_t>(c.negi);
  std::vector<double> tegi(m + 1), dif[6];
  for (auto& s : dif) s.assign(m + 1, 0);
  double tfirst = 0, tlast = 0;
  for (std::size_t k = 0; k <= m; ++k) {
    const double te = put(j.egi, when[k]);
    double e[9];
    // e is indexed by the value's place in the record, the time being value 1. The 7th value, the
    // heading, is drawn from -180 to 180.
    for (int v = 2; v <= 8; ++v) e[v] = put(j.egi, v == 7 ? angle(rng) - 180 : value(rng));
    j.egi += "\n";
    // The first record only opens the window: it gets no difference line.
    if (k == 0) {
      tfirst = te;
      continue;
    }
    // tlast is the last time read, which need not be the largest when the times step back.
    tlast = te;
    double o[6];
    for (int ch = 0; ch < 5; ++ch) o[ch] = rlin(te, tox.data(), ox[ch].data(), c.nox);
    // A negative count puts rlin in angle mode for the heading.
    o[5] = rlin(te, tox.data(), ox[5].data(), -c.nox);
    // The altitude is the EGI record's 8th value (the dialogue's F).
    const double d[6] = {o[0] - e[2], o[1] - e[3], o[2] - e[8],
                         o[3] - e[5], o[4] - e[6], wrap_degrees(o[5] - e[7])};
    // tegi and dif form the second table: the differences at the EGI times, in the order read,
    // which the corrected file interpolates.
    tegi[k] = te;
    for (int ch = 0; ch < 6; ++ch) dif[ch][k] = d[ch];
    // One difference line per accepted record, in the order read, even where the times step back.
    j.dif += result_line(te, d[0], d[1], d[2], d[3], d[4], d[5]);
  }
  // Every OXTS record from tfirst to tlast inclusive is draped; those outside the window are left
  // out.
  for (std::size_t k = 1; k <= n; ++k) {
    if (!(tfirst <= tox[k] && tox[k] <= tlast)) continue;
    double d[6];
    // The plain search runs on the EGI table as read, repeated and stepped-back times included,
    // and whatever it gives is what the merge must match.
    for (int ch = 0; ch < 5; ++ch) d[ch] = rlin(tox[k], tegi.data(), dif[ch].data(), c.negi);
    d[5] = rlin(tox[k], tegi.data(), dif[5].data(), -c.negi);
    // Each corrected value is the OXTS value minus the interpolated difference, with the heading
    // wrapped again.
    j.coo += result_line(tox[k], ox[0][k] - d[0], ox[1][k] - d[1], ox[2][k] - d[2], ox[3][k] - d[3],
                         ox[4][k] - d[4], wrap_degrees(ox[5][k] - d[5]));
  }
  return j;
}

// A result file against what it must hold: the count of records and the
// first record that differs, not the whole of two long texts.
void expect_records(const std::string& path, const std::string& want) {
  // Compared as lines rather than whole texts, so that a failure names one record.
  const std::vector<std::string> got_lines = lines_of(read_file(path)), want_lines = lines_of(want);
  EXPECT_EQ(got_lines.size(), want_lines.size()) << path;
  // mismatch with both ranges stops at the shorter end; when one file is a prefix of the other,
  // only the count check above fails.
  const auto [g, w] =
      std::mismatch(got_lines.begin(), got_lines.end(), want_lines.begin(), want_lines.end());
  if (g != got_lines.end() && w != want_lines.end())
    ADD_FAILURE() << path << " record " << (g - got_lines.begin()) + 1 << ":\n  got  " << *g
                  << "\n  want " << *w;
}

// Every result the merge writes is what rlin gives, whatever order the times
// come in: the look-ups that remember their last bracket, share one search
// and take channels two at a time, and the draping done a stretch of records
// at a time, change no digit. Over 256 OXTS records, so that stretches join.
TEST(MergeRun, ResultsAreThoseOfThePlainLookUp) {
  // The rows cross OXTS and EGI time orders. Only the EGI times step back, because a step back in
  // the OXTS log stops the run. The last row has 40 OXTS records and 3 EGI records after the
  // first.
  const lookup_case cases[] = {
      {"times in order", 700, times::increasing, 300, times::increasing},
      {"EGI times that step back", 700, times::increasing, 300, times::stepping_back},
      {"EGI times repeated", 700, times::increasing, 300, times::repeated},
      {"OXTS times repeated", 700, times::repeated, 300, times::increasing},
      {"fewer EGI records than a stretch holds", 40, times::increasing, 3, times::stepping_back},
  };
  // A fixed seed gives the same logs on every run. The generator runs on from case to case, so
  // reordering or inserting a case changes every later journey.
  std::mt19937_64 rng(2022);
  for (const lookup_case& c : cases) {
    SCOPED_TRACE(c.name);
    const lookup_journey j = make_lookup_journey(c, rng);
    scratch_dir dir;
    write_file(dir.file("oxts.txt"), j.oxts);
    write_file(dir.file("egi.txt"), j.egi);
    // plain_dialogue keeps tau 0 and altsel F, as the reference assumes: no smoothing, and the 8th
    // value as the altitude.
    const run_result r = run_navblend(dir.path(), plain_dialogue);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Both files are compared record by record, so one digit off in a long file shows as its first
    // differing record.
    expect_records(dir.file("navblend.dif"), j.dif);
    expect_records(dir.file("navblend.coo"), j.coo);
  }
}

// ---- No room for the run context -----------------------------------------

// The context needs some 30 MB; with 16000 KiB of address space the program
// says so and ends before it reads the dialogue or makes a file.
TEST(MergeRun, NoRoomForTheRunContext) {
  // No logs are written, because the run must end before it would open one. The address-space
  // limit is a POSIX setting, hence posix_only.
  check_run({.name = "16000 KiB of address space",
             .oxts = std::nullopt,
             .egi = std::nullopt,
             .dialogue = plain_dialogue,
             .out = "",
             .err = "navblend: not enough memory for the run context, no file was touched\n",
             .status = 1,
             .dif = absent(),
             .coo = absent(),
             .posix_only = true,
             .posix = {.memory_limit = 16000 * 1024LL}});
}

}  // namespace
}  // namespace nb::test
