// textio/unit.cc: placeholder until the unit layer lands.
#include "textio/unit.h"

#include <unistd.h>

#include <cstdlib>

namespace nb {

namespace {
unit units[8];
}

void start_run() {}
unit& find_unit(int number) {
  for (unit& u : units)
    if (u.number == number) return u;
  for (unit& u : units)
    if (u.number < 0) {
      u.number = number;
      return u;
    }
  std::abort();
}
void open_unit(int, std::string_view, open_status, std::source_location) { std::abort(); }
void activate_unit(unit&, std::source_location) { std::abort(); }
// Enough for the reader's tests until the unit layer lands: an active unit reads its fd.
std::size_t read_bytes(unit& u, char* dst, std::size_t n, std::source_location) {
  if (u.state != unit_state::active) std::abort();
  ssize_t got = ::read(u.fd, dst, n);
  if (got < 0) std::abort();
  return static_cast<std::size_t>(got);
}
void write_record(unit&, std::string_view, std::source_location) { std::abort(); }
void stop_run(const char*) { std::abort(); }
void report_error(int, const error_detail&, const unit&, std::source_location) { std::abort(); }
void end_run() { std::abort(); }
int run_status() { return 0; }
std::size_t compose_error_text(int, const error_detail&, int, char*, std::size_t) { return 0; }
int error_level(int) { return -1; }
void reset_units() {}

}  // namespace nb
