// merge/quality_library.h: the charting library of the report's page, read
// into the program when it is built (never part of its sources).
#pragma once

#include <string_view>

namespace nb {

/// The library's script and its style sheet; both empty when the build
/// found no library.
std::string_view quality_library();
std::string_view quality_library_css();

/// What --format html says when the build found no library.
inline constexpr char quality_library_missing[] =
    "this navblend was built without the charting library of the report's page (uPlot); "
    "install it (npm install -g uplot), configure and build again, or take --format text "
    "or json";

}  // namespace nb
