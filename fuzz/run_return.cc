// fuzz/run_return.cc: the end of a run in the fuzz targets' build: back to
// the driver that started it, so that thousands of whole runs a second
// pass through one process and its coverage. Compiled only into the fuzz
// targets' own textio library, in place of the real process exit.
#include "fuzz/run_return.h"

#include <csetjmp>
#include <cstdlib>

#include "textio/platform.h"

namespace nb {

namespace {

std::jmp_buf* driver = nullptr;  // where run_to_end waits; null outside a run
int status = 0;

}  // namespace

// Every run ends here after its units are closed: nothing of the run's
// frames is needed afterwards, and the run allocates nothing on them that
// its end has not already released.
void platform::exit_process(int s) {
  if (driver == nullptr) std::_Exit(s);  // an end outside a run: a real one
  status = s;
  std::longjmp(*driver, 1);
}

int fuzz::run_to_end(void (*run)(void* ctx), void* ctx) {
  std::jmp_buf here;
  driver = &here;
  if (setjmp(here) == 0) {
    run(ctx);
    std::abort();  // a run that returns has no end: that is a fault
  }
  driver = nullptr;
  return status;
}

}  // namespace nb
