// textio/short_field.cc: the short field for a shape known only at run time.
#include "textio/short_field.h"

namespace nb {

namespace {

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

bool render_short(double v, int w, int d, char* out) {
  if (!is_short_field(w, d)) return false;
  return render_short_for[d](v, w, out);
}

}  // namespace nb
