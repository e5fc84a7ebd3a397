// textio/input_file.cc: the console input taken from a named file.
#include "textio/input_file.h"

#include <cstring>

#include "textio/platform.h"
#include "textio/unit.h"

namespace nb {

input_file_result bind_input_file(const char* name) {
  input_file_result result;
  platform::handle h = platform::no_handle;
  result.error = platform::open_existing(name, platform::access::read, h);
  // A FIFO's open waits for its writer; an interrupt there ends the run as
  // at every other wait.
  if (result.error != 0) check_interrupt();
  if (result.error != 0) return result;
  const device_kind device = platform::device_of(h);
  if (device == device_kind::directory) {
    platform::close(h);
    result.directory = true;
    return result;
  }
  // The unit stays the console input (its lines are cut by the console's
  // rules); only its stream changes. Standard input is left open, unread.
  unit& u = find_unit(unit_input);
  u.handle = h;
  u.device = device;
  // Reports about its lines name it as the check does.
  std::strncpy(u.name, name, max_name);
  return result;
}

void bind_input_text(std::string_view text) {
  // The whole source sits in the unit's buffer and is marked as ended, so
  // the reader cuts its records there and never asks the stream for more.
  unit& u = find_unit(unit_input);
  read_state& in = u.in;
  reserve_input(in, text.size() + 1);
  if (in.out_of_memory) return;  // the first read reports it
  std::memcpy(in.buf.get(), text.data(), text.size());
  in.begin = 0;
  in.end = text.size();
  in.scanned = 0;
  mark_end(in);
  in.source_done = true;
  u.device = device_kind::none;
}

bool input_is_terminal() { return find_unit(unit_input).device == device_kind::terminal; }

}  // namespace nb
