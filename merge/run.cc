// merge/run.cc: placeholder until the merge phases land.
#include "merge/run.h"

#include <cstdlib>

namespace nb {
run& make_run() { std::abort(); }
void read_dialogue(run&) { std::abort(); }
void load_oxts(run&) { std::abort(); }
void load_egi(run&) { std::abort(); }
void smooth(run&) { std::abort(); }
void drape(run&) { std::abort(); }
}  // namespace nb
