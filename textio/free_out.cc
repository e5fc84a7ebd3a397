// textio/free_out.cc: placeholder until free-format output lands.
#include "textio/free_out.h"

#include <cstdlib>

namespace nb {
void write_free(unit&, std::initializer_list<free_item>, std::source_location) { std::abort(); }
std::size_t render_free_real(double, char*) { std::abort(); }
std::size_t render_free_int(int, char*) { std::abort(); }
}  // namespace nb
