// merge/dialogue.cc: the banner, the three dialogue lines, the echo and the four opens.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include "merge/decisions.h"
#include "merge/dialogue_steps.h"
#include "merge/findings.h"
#include "merge/log_reader.h"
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

dialogue_form judge_dialogue_form(std::string_view first) {
  if (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF") ||
      first.find('\0') != std::string_view::npos)
    return dialogue_form::utf16;
  if (first.starts_with("\xEF\xBB\xBF")) return dialogue_form::byte_order_mark;
  if (count_values(first) >= oxts_values) return dialogue_form::log_line;
  return dialogue_form::plain;
}

std::string_view dialogue_form_text(dialogue_form form, std::string_view first,
                                    std::span<char> out) {
  char num[16] = "";
  std::size_t n = 0;
  const auto put = [&](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) {
      const std::size_t k = std::min(part.size(), out.size() - n);
      std::memcpy(out.data() + n, part.data(), k);
      n += k;
    }
  };
  switch (form) {
    case dialogue_form::plain:
      break;
    case dialogue_form::utf16:
      put(
          {"the dialogue is saved as UTF-16 (two bytes a character): the merge reads bytes, so "
           "every name holds NUL bytes and no log is found; save the dialogue as plain text "
           "(ASCII or UTF-8)"});
      break;
    case dialogue_form::byte_order_mark:
      put(
          {"the dialogue starts with a byte-order mark (EF BB BF), which the merge takes as the "
           "first three characters of the EGI log's name, so that log is not found; save the "
           "dialogue as UTF-8 without a byte-order mark"});
      break;
    case dialogue_form::log_line: {
      const char* end = std::to_chars(num, num + sizeof num, count_values(first)).ptr;
      put({"the first line holds ", std::string_view(num, static_cast<std::size_t>(end - num)),
           " numbers: this looks like a log, not a dialogue; a dialogue names the EGI log on "
           "line 1 and the OXTS log on line 2, then gives the parameter record"});
      break;
    }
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
      char text[message_capacity];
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

// A dialogue saved in another form than plain text fails at a name or at
// the parameter record: every report until the opens are done ends with
// what the form did, as the check tells it ("navblend: FILE:1: ...").
void tell_dialogue_form(const unit& con_in, std::string_view first) {
  static char line[640];
  const dialogue_form form = judge_dialogue_form(first);
  if (form == dialogue_form::plain) return;
  const std::string_view file = con_in.name[0] != '\0' ? con_in.name : stdin_name;
  const std::size_t head = join_text({"navblend: ", file, ":1: "}, line);
  const std::span<char> rest = std::span<char>(line).subspan(head);
  set_report_cause({line, head + dialogue_form_text(form, first, rest).size()});
}

// The dialogue's reads on the console: a read that fails ends the run, at
// the statement of read_dialogue that set the reads going.
struct console_dialogue {
  unit& con_in;
  std::source_location where;

  bool name(char* field, int k) {
    const std::optional<std::string_view> rec = read_record(con_in, where);
    if (!rec) report_error(error::end_of_file, {}, con_in, where);
    fill_text(*rec, field, name_field);
    if (k == 1) tell_dialogue_form(con_in, *rec);
    return true;
  }
  bool params(std::span<const in_item> items) {
    read_free(con_in, items, false, where);
    return true;
  }
};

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
  unit& con_out = find_unit(unit_output);
  write_free(con_out, {"- EGI_OXTS -"});
  refuse_dialogue_as_result();
  // Values the record leaves out (nulls, an early slash) keep the zeros of
  // the fresh context: altsel false, tau 0.
  console_dialogue in{find_unit(unit_input), std::source_location::current()};
  read_dialogue_steps(in, {r.egi_name, r.oxts_name, &r.par1, &r.par2, &r.altsel, &r.tau});
  write_formatted(con_out, echo_format, {r.tau});
  // Both result files exist before either log is read, so a run that stops
  // in a phase still leaves them behind.
  open_unit(unit_oxts, {r.oxts_name, sizeof r.oxts_name}, open_status::old);
  open_unit(unit_egi, {r.egi_name, sizeof r.egi_name}, open_status::old);
  refuse_one_fifo_as_both_logs();
  refuse_log_as_result();
  open_unit(unit_coo, coo_name, open_status::unknown);
  open_unit(unit_dif, dif_name, open_status::unknown);
  // Past the opens, a report has causes of its own.
  set_report_cause({});
}

}  // namespace nb
