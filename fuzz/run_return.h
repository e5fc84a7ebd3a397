// fuzz/run_return.h: whole runs inside the fuzzing process: the run's one
// end (platform::exit_process) returns to the driver instead of ending it.
#pragma once

namespace nb::fuzz {

/// Runs run(ctx), which ends through end_run as every run of the program
/// does, and returns the exit status that end gave. The run's units stay
/// as its end left them (closed); reset_units() forgets them.
int run_to_end(void (*run)(void* ctx), void* ctx);

}  // namespace nb::fuzz
