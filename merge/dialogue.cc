// merge/dialogue.cc: the banner, the three dialogue lines, the echo and the four opens.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

#include "merge/run.h"
#include "textio/format.h"
#include "textio/free_in.h"
#include "textio/free_out.h"
#include "textio/platform.h"
#include "textio/records.h"
#include "textio/report.h"
#include "textio/unit.h"

namespace nb {

std::string_view log_is_result_text(std::string_view what, std::string_view name,
                                    std::string_view result, std::span<char> out) {
  std::size_t n = 0;
  for (std::string_view part : {std::string_view("navblend: the "), what, std::string_view(" log "),
                                name, std::string_view(" is the result file "), result,
                                std::string_view("; no file was created or changed")}) {
    const std::size_t k = std::min(part.size(), out.size() - n);
    std::memcpy(out.data() + n, part.data(), k);
    n += k;
  }
  return {out.data(), n};
}

namespace {

// A log that is also a result file would be overwritten by the run's records
// and then read back in their place, so the run stops before it creates or
// changes any file, naming both.
void refuse_log_as_result() {
  struct log_unit {
    int number;
    std::string_view what;
  };
  constexpr log_unit logs[] = {{unit_oxts, "OXTS"}, {unit_egi, "EGI"}};
  for (const char* result : {coo_name, dif_name}) {
    for (const log_unit& log : logs) {
      const unit& u = find_unit(log.number);
      if (!same_file(u, result)) continue;
      char text[1024];
      const std::string_view t = log_is_result_text(log.what, u.name, result, text);
      stop_run({t});
    }
  }
}

// A FIFO gives its bytes once: named as both logs, the OXTS phase would
// take them all and the EGI log would then wait for ever for a writer. The
// run stops before it reads either, naming both.
void refuse_one_fifo_as_both_logs() {
  const unit& oxts = find_unit(unit_oxts);
  const unit& egi = find_unit(unit_egi);
  platform::file_info info;
  if (!same_file(oxts, egi.name) || platform::query_name(oxts.name, info) != 0 || !info.fifo)
    return;
  stop_run({"navblend: the OXTS log ", oxts.name, " and the EGI log ", egi.name,
            " are one FIFO, whose bytes can be read only once; no file was created or changed"});
}

// A dialogue read from a result file would be replaced by the results it
// asked for, as a log would: the run stops before it creates or changes any
// file. A dialogue made from the command line reads no file.
void refuse_dialogue_as_result() {
  const unit& in = find_unit(unit_input);
  if (in.handle == platform::no_handle || in.device != device_kind::regular) return;
  const platform::file_id id = platform::identity_of(in.handle);
  for (const char* result : {coo_name, dif_name}) {
    platform::file_info info;
    if (!id.known || platform::query_name(result, info) != 0 || !info.exists || info.id != id)
      continue;
    stop_run({"navblend: the dialogue ", in.name[0] != '\0' ? in.name : stdin_name,
              " is the result file ", result, "; no file was created or changed"});
  }
}

// The 42-character literal ends in a blank: the F6.1 field follows it.
constexpr edit echo_format[] = {lit(" draping time constant OXTS to EGI (sec): "), fw(6, 1)};

}  // namespace

void read_dialogue(run& r) {
  unit& con_in = find_unit(unit_input);
  unit& con_out = find_unit(unit_output);
  write_free(con_out, {"- EGI_OXTS -"});
  refuse_dialogue_as_result();
  read_text(con_in, r.egi_name, sizeof r.egi_name);
  read_text(con_in, r.oxts_name, sizeof r.oxts_name);
  // Values the record leaves out (nulls, an early slash) keep the zeros of
  // the fresh context: altsel false, tau 0.
  const in_item params[] = {&r.par1, &r.par2, &r.altsel, &r.tau};
  read_free(con_in, params, false);
  write_formatted(con_out, echo_format, {r.tau});
  // Both result files exist before either log is read, so a run that stops
  // in a phase still leaves them behind.
  open_unit(unit_oxts, {r.oxts_name, sizeof r.oxts_name}, open_status::old);
  open_unit(unit_egi, {r.egi_name, sizeof r.egi_name}, open_status::old);
  refuse_one_fifo_as_both_logs();
  refuse_log_as_result();
  open_unit(unit_coo, coo_name, open_status::unknown);
  open_unit(unit_dif, dif_name, open_status::unknown);
}

}  // namespace nb
