// merge/main.cc: the program's entry: one merge run from the dialogue on standard input.
#include "merge/run.h"
#include "textio/unit.h"

int main() {
  nb::start_run();
  nb::run& r = nb::make_run();
  nb::read_dialogue(r);
  nb::load_oxts(r);
  nb::load_egi(r);
  // A time constant of 0 or below leaves the raw differences.
  if (r.tau > 0) nb::smooth(r);
  nb::drape(r);
  nb::stop_run();
}
