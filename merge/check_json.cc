// merge/check_json.cc: the outcome of a check as one JSON document, for
// editors, CI and the tools that read the program's own reading of a run.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "merge/check.h"
#include "merge/check_logs.h"

namespace nb {

namespace {

// Tools tell this layout by it; a member's meaning never changes under the
// same version, members may be added.
constexpr int json_version = 1;

constexpr char hex_digits[] = "0123456789abcdef";

void append_escape(std::string& out, std::uint32_t code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(code >> shift) & 0xF];
}

// The length of the well-formed UTF-8 sequence at the start of s, 0 when
// its first byte starts none (overlong forms, surrogates and code points
// past U+10FFFF are not well-formed).
std::size_t utf8_length(std::string_view s, std::uint32_t& code) {
  const auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(0);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char b = byte(k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  return n;
}

void append_number(std::string& out, long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// The shortest text that reads back the same double; JSON has no number
// for NaN or the infinities, so those are strings.
void append_real(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return;
  }
  out += number_text(v);
}

// A line of a JSON object: indent, "name": , the value added by the caller.
std::string member(int indent, std::string_view name) {
  std::string s(static_cast<std::size_t>(indent), ' ');
  append_json_string(s, name);
  s += ": ";
  return s;
}

// A count or a line, with null for what is not known.
void append_known(std::string& out, bool known, long v) {
  if (known)
    append_number(out, v);
  else
    out += "null";
}

// Lines of an object's members: a comma after each but the last.
void add_members(std::vector<std::string>& lines, std::vector<std::string> members) {
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (k + 1 < members.size()) members[k] += ',';
    lines.push_back(std::move(members[k]));
  }
}

void add_parameters(std::vector<std::string>& lines, const check_reading& r) {
  lines.push_back(member(2, "parameters") + "{");
  std::vector<std::string> m;
  const bool read = r.params_read;
  m.push_back(member(4, "line"));
  append_known(m.back(), read, r.params_line);
  m.push_back(member(4, "ignored"));
  if (read) {
    m.back() += '[';
    append_real(m.back(), r.ignored[0]);
    m.back() += ", ";
    append_real(m.back(), r.ignored[1]);
    m.back() += ']';
  } else {
    m.back() += "null";
  }
  m.push_back(member(4, "altitude_logical") +
              (read ? (r.altitude_fourth ? "true" : "false") : "null"));
  m.push_back(member(4, "egi_altitude_value") + (read ? (r.altitude_fourth ? "4" : "8") : "null"));
  m.push_back(member(4, "time_constant"));
  if (read)
    append_real(m.back(), r.tau);
  else
    m.back() += "null";
  for (const auto& [name, log] : {std::pair{"egi_log", &r.egi}, std::pair{"oxts_log", &r.oxts}}) {
    m.push_back(member(4, name));
    if (log->given)
      append_json_string(m.back(), log->name);
    else
      m.back() += "null";
    m.push_back(member(4, std::string(name) + "_line"));
    append_known(m.back(), log->given, log->line);
  }
  add_members(lines, std::move(m));
  lines.push_back("  },");
}

void add_counts(std::vector<std::string>& lines, const check_outcome& out) {
  const check_reading& r = out.read;
  lines.push_back(member(2, "counts") + "{");
  std::vector<std::string> m;
  m.push_back(member(4, "errors"));
  append_number(m.back(), out.found.errors());
  m.push_back(member(4, "warnings"));
  append_number(m.back(), out.found.warnings());
  m.push_back(member(4, "notes"));
  append_number(m.back(), out.found.notes());
  m.push_back(member(4, "oxts_records"));
  append_known(m.back(), r.counted, r.oxts_records);
  m.push_back(member(4, "egi_records"));
  append_known(m.back(), r.counted, r.egi_records);
  m.push_back(member(4, "corrected_records"));
  append_known(m.back(), r.counted, r.corrected);
  add_members(lines, std::move(m));
  lines.push_back("  },");
}

// A spacing in seconds, or null when unknown.
void append_spacing(std::string& out, double seconds) {
  if (seconds > 0)
    append_real(out, seconds);
  else
    out += "null";
}

void add_spacing(std::vector<std::string>& lines, const check_reading& r) {
  lines.push_back(member(2, "spacing") + "{");
  std::string egi = member(4, "egi");
  if (r.egi_read) {
    egi += "{\"seconds\": ";
    append_spacing(egi, r.egi_spacing);
    egi += ", \"time_constant_records\": ";
    append_real(egi, r.tau);
    egi += ", \"time_constant_seconds\": ";
    if (r.tau > 0 && r.egi_spacing > 0)
      append_real(egi, r.tau * r.egi_spacing);
    else
      egi += "null";
    egi += '}';
  } else {
    egi += "null";
  }
  std::string oxts = member(4, "oxts");
  if (r.oxts_read) {
    oxts += "{\"seconds\": ";
    append_spacing(oxts, r.oxts_spacing);
    oxts += '}';
  } else {
    oxts += "null";
  }
  add_members(lines, {egi, oxts});
  lines.push_back("  },");
}

std::string finding_line(const findings& f, const findings::shown_finding& s) {
  const finding& x = *s.what;
  std::string line = "    {\"file\": ";
  append_json_string(line, f.file_name(x.file));
  line += ", \"line\": ";
  append_known(line, x.line > 0, x.line);
  line += ", \"column\": ";
  append_known(line, x.column > 0, x.column);
  line += ", \"severity\": \"";
  line += severity_name(x.level);
  line += "\", \"kind\": \"";
  line += kind_name(x.kind);
  line += "\", \"text\": ";
  append_json_string(line, x.text);
  line += ", \"first_error\": ";
  line += s.first_error ? "true" : "false";
  line += ", \"more\": ";
  append_number(line, s.more);
  line += '}';
  return line;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      s.remove_prefix(1);
      switch (c) {
        case '"':
          out += "\\\"";
          continue;
        case '\\':
          out += "\\\\";
          continue;
        case '\b':
          out += "\\b";
          continue;
        case '\f':
          out += "\\f";
          continue;
        case '\n':
          out += "\\n";
          continue;
        case '\r':
          out += "\\r";
          continue;
        case '\t':
          out += "\\t";
          continue;
        default:
          break;
      }
      if (c < 0x20 || c == 0x7F)
        append_escape(out, c);
      else
        out += static_cast<char>(c);
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t n = utf8_length(s, code);
    if (n == 0) {
      // A byte of some other encoding: the document stays UTF-8.
      append_escape(out, 0xFFFD);
      s.remove_prefix(1);
      continue;
    }
    // C1 controls act on a terminal; the byte-order mark cannot be seen.
    if ((code >= 0x80 && code <= 0x9F) || code == 0xFEFF)
      append_escape(out, code);
    else
      out.append(s.data(), n);
    s.remove_prefix(n);
  }
  out += '"';
}

std::vector<std::string> json_lines(const check_outcome& out) {
  std::vector<std::string> lines;
  lines.push_back("{");
  lines.push_back(member(2, "format") + "\"navblend-check\",");
  lines.push_back(member(2, "version") + std::to_string(json_version) + ",");
  lines.push_back(member(2, "status") + std::to_string(out.status()) + ",");
  std::string summary = member(2, "summary");
  append_json_string(summary, out.summary);
  lines.push_back(summary + ",");
  add_parameters(lines, out.read);
  add_counts(lines, out);
  add_spacing(lines, out.read);
  const auto shown = out.found.shown();
  if (shown.empty()) {
    lines.push_back(member(2, "findings") + "[]");
  } else {
    lines.push_back(member(2, "findings") + "[");
    std::vector<std::string> items;
    for (const auto& s : shown) items.push_back(finding_line(out.found, s));
    add_members(lines, std::move(items));
    lines.push_back("  ]");
  }
  lines.push_back("}");
  return lines;
}

}  // namespace nb
