// merge/quality_json.cc: the report as one JSON document, in the check's
// conventions: one line a member, NaN and the infinities as strings.
#include <cmath>
#include <string>
#include <vector>

#include "merge/check.h"
#include "merge/check_logs.h"
#include "merge/quality.h"

namespace nb {

namespace {

// Tools tell this layout by it; a member's meaning never changes under the
// same version, members may be added.
constexpr int json_version = 1;

// Finite values go through number_text; NaN and the infinities, which JSON cannot spell as
// numbers, become the quoted strings "NaN", "Infinity" and "-Infinity".
void add_real(std::string& out, double v) {
  if (std::isnan(v))
    out += "\"NaN\"";
  else if (std::isinf(v))
    out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  else
    out += number_text(v);
}

// "name": value, for the members of one line.
struct object {
  // The buffer starts with the opening brace, so a size of 1 tells key that no member is written
  // yet.
  std::string text = "{";
  object& real(std::string_view name, double v) {
    key(name);
    add_real(text, v);
    return *this;
  }
  object& count(std::string_view name, long v) {
    key(name);
    text += std::to_string(v);
    return *this;
  }
  object& string(std::string_view name, std::string_view v) {
    key(name);
    append_json_string(text, v);
    return *this;
  }
  // Appends v unquoted and unchecked: callers pass text that is already JSON, such as true, null
  // or another object's done().
  object& raw(std::string_view name, std::string_view v) {
    key(name);
    text += v;
    return *this;
  }
  // Returns a copy with the closing brace and leaves text open.
  std::string done() { return text + "}"; }

 private:
  // Members after the first get ", " before their quoted name, so one object stays on a single
  // line.
  void key(std::string_view name) {
    if (text.size() > 1) text += ", ";
    append_json_string(text, name);
    text += ": ";
  }
};

std::string spread_json(const spread& s) {
  return object()
      .count("n", s.n)
      .real("mean", s.mean)
      .real("sd", s.sd)
      .real("rms", s.rms)
      .real("largest", s.largest)
      .real("largest_at_h", s.t_largest)
      .done();
}

std::string correction_json(const correction_spread& r) {
  return object()
      .count("n", r.n)
      .real("largest", r.largest)
      .real("largest_at_h", r.t_largest)
      .real("rms", r.rms)
      .real("step", r.step)
      .real("step_at_h", r.t_step)
      .done();
}

std::string offset_json(const time_offset& o) {
  object j;
  // An undetermined offset still writes seconds and sigma_s, as null, and records as 0, so a
  // reader finds the same members either way.
  const bool found = o.how == time_offset::state::found;
  j.raw("determined", found ? "true" : "false");
  if (found) {
    j.real("seconds", o.seconds).real("sigma_s", o.sigma).count("records", o.used);
  } else {
    j.raw("seconds", "null").raw("sigma_s", "null").count("records", 0);
  }
  // note holds why the offset is undetermined, or a named cause when it was found; it may be
  // empty.
  return j.string("note", o.why).done();
}

}  // namespace

std::vector<std::string> quality_json(const quality& q) {
  std::vector<std::string> lines;
  lines.push_back("{");
  lines.push_back("  \"format\": \"navblend-report\",");
  lines.push_back("  \"version\": " + std::to_string(json_version) + ",");
  // status() is 1 when there is any report warning or merge warning, else 0.
  lines.push_back("  \"status\": " + std::to_string(q.status()) + ",");
  lines.push_back(
      "  \"logs\": " + object().string("egi", q.egi_name).string("oxts", q.oxts_name).done() + ",");
  lines.push_back("  \"records\": " +
                  object()
                      .count("oxts", q.oxts_records)
                      .count("egi", q.egi_records)
                      .count("corrected", q.corrected)
                      .done() +
                  ",");
  object tau;
  tau.real("records", q.tau);
  // Seconds appear only when the spacing is known: for example, tau 50 records at 0.02 s spacing
  // gives 1 s. Otherwise both members are null.
  if (q.egi_spacing > 0)
    tau.real("seconds", q.tau * q.egi_spacing).real("egi_spacing_s", q.egi_spacing);
  else
    tau.raw("seconds", "null").raw("egi_spacing_s", "null");
  lines.push_back("  \"time_constant\": " + tau.done() + ",");
  lines.push_back("  \"altitude_column\": " + std::to_string(q.altitude_column) + ",");
  object frame;
  frame.raw("metres", q.frame.metres ? "true" : "false");
  // The centre is written only for the metres frame, where the north and east figures are measured
  // from it.
  if (q.frame.metres)
    frame.real("centre_lat_deg", q.frame.centre_lat).real("centre_lon_deg", q.frame.centre_lon);
  lines.push_back("  \"frame\": " + frame.done() + ",");
  lines.push_back("  \"channels\": [");
  // c + 2 numbers the entries 2 to 7, which are channels 2 to 6 and then the heading. Every line
  // but the sixth ends with a comma, since JSON allows none after the last element.
  for (int c = 0; c < 6; ++c)
    lines.push_back("    " +
                    object()
                        .count("channel", c + 2)
                        .string("name", q.frame.name[c])
                        .string("unit", q.frame.unit[c])
                        .raw("before", spread_json(q.before[c]))
                        .raw("after", spread_json(q.after[c]))
                        .raw("correction", correction_json(q.correction[c]))
                        .done() +
                    (c < 5 ? "," : ""));
  lines.push_back("  ],");
  lines.push_back("  \"time_offset\": " + offset_json(q.offset) + ",");
  std::string w = "  \"warnings\": [";
  for (std::size_t k = 0; k < q.warnings.size(); ++k) {
    if (k > 0) w += ", ";
    append_json_string(w, q.warnings[k]);
  }
  lines.push_back(w + "],");
  std::string m = "  \"mends\": [";
  for (std::size_t k = 0; k < q.mends.size(); ++k) {
    const merge_warning& x = q.mends[k];
    if (k > 0) m += ", ";
    m += object()
             .string("file", x.file)
             .count("line", x.line)
             .count("column", x.column)
             .string("kind", x.kind)
             .string("text", x.text)
             .done();
  }
  // mends is the last member, so its line ends without a comma before the closing brace.
  lines.push_back(m + "]");
  lines.push_back("}");
  return lines;
}

}  // namespace nb
