// textio/format.cc: placeholder until formatted output lands.
#include "textio/format.h"

#include <cstdlib>

namespace nb {
void write_formatted(unit&, std::span<const edit>, std::initializer_list<out_item>,
                     std::source_location) {
  std::abort();
}
void render_int(int, int, char*) { std::abort(); }
void render_fixed(double, int, int, char*) { std::abort(); }
}  // namespace nb
