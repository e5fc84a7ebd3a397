// tests/support/journey.h: a three-record journey, what a whole run of it
// leaves, and the checks that compare runs of the real binary.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/fixtures.h"
#include "support/location_line.h"

namespace nb::test::journey {

// Inline, so that tests may build their own constants from these.

/// OXTS 10.00, 10.50 and 11.00 h; the heading crosses the seam (180, -170).
/// First EGI record 9.90 h, then one at each OXTS time. The dialogue names
/// egi.txt and oxts.txt, takes the altitude from the 4th EGI value, tau 0.
inline const std::string oxts =
    "10.00 1.0 2.0 100.0 0.5 -0.5 170.0\n"
    "10.50 1.2 2.2 102.0 0.5 -0.5 180.0\n"
    "11.00 1.4 2.4 104.0 0.5 -0.5 -170.0\n";
inline const std::string egi =
    "9.90 0 0 0 0 0 0 0\n"
    "10.00 0.9 1.9 99.0 0.45 -0.55 172.0 98.0\n"
    "10.50 1.1 2.1 101.0 0.45 -0.55 -178.0 100.0\n"
    "11.00 1.3 2.3 103.0 0.45 -0.55 -170.0 102.0\n";
inline const std::string dialogue = "egi.txt\noxts.txt\n0 0 t 0\n";

// The console of a normal run, stage by stage, with "\n" line ends (dos()).
inline const std::string banner = "- EGI_OXTS -\n";
inline const std::string echo = "draping time constant OXTS to EGI (sec):    0.0\n";
inline const std::string oxts_reading = "\n- Reading OXTS data\n";
// Gaps of 1800 s: an average of 1200 s and the largest gap overflow F6.3.
inline const std::string oxts_stats =
    "read      3 oxts data, time interval:  10.0000  11.0000\n"
    "average time spacing:****** sec, max gap:****** sec at  10.5000\n";
inline const std::string egi_reading = "\n- Reading EGI data\n";
// Gaps 360 s (from 9.90, never the largest), 1800 and 1800.
inline const std::string egi_stats =
    "number of egi data read in oxts time interval:       3\n"
    "average time spacing: ****** sec, max gap:****** sec at  10.5000\n";
inline const std::string draped = "\nDraped oxts recs output:      3 on navblend.coo\n";

/// Everything a normal run shows.
std::string console();

// What the run leaves in navblend.dif and navblend.coo, "\n" line ends.
// OXTS minus EGI with the 4th EGI value as altitude: 180 - -178 = 358 and
// 170 - 172 both show as -2.
inline const std::string dif =
    " 10.0000000   0.1000000    0.1000000     1.000   0.050   0.050   -2.000\n"
    " 10.5000000   0.1000000    0.1000000     1.000   0.050   0.050   -2.000\n"
    " 11.0000000   0.1000000    0.1000000     1.000   0.050   0.050    0.000\n";
// tau 0 and an EGI record at every OXTS time: each corrected record is the
// EGI record itself.
inline const std::string coo =
    " 10.0000000   0.9000000    1.9000000    99.000   0.450  -0.550  172.000\n"
    " 10.5000000   1.1000000    2.1000000   101.000   0.450  -0.550 -178.000\n"
    " 11.0000000   1.3000000    2.3000000   103.000   0.450  -0.550 -170.000\n";

/// The first n lines of a "\n"-ended text.
std::string first_lines(const std::string& text, int n);

/// Appends a time of `units` ten-millionths of an hour with seven decimals:
/// F10.7 shows it exactly as written.
void put_time(std::string& s, long units);

}  // namespace nb::test::journey

namespace nb::test {

/// "\n" becomes CR LF: expected texts are written with "\n".
std::string dos(std::string_view s);

/// CR LF becomes "\n", for expected texts kept in files as the program
/// writes them. A CR or LF outside a CR LF, which dos() would not give
/// back, fails the test.
std::string from_dos(std::string_view s);

/// The CR LF lines of err with each location line replaced by "@where".
std::string mark_locations(std::string_view err);

/// The file's state after a run: nullopt when it does not exist.
std::optional<std::string> file_state(const std::string& path);

/// How many whole result records (a blank, 70 more characters without CR or
/// LF, CR LF) make up text; nullopt when it holds anything else.
std::optional<std::size_t> record_count(std::string_view text);

}  // namespace nb::test
