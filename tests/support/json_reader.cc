// tests/support/json_reader.cc: a strict JSON reader, written from the
// grammar of RFC 8259 and nothing else, so that it shares no code with the
// writer it checks.
#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace nb::test {

namespace {

// s is the whole text, at is the next byte to read, and why holds the first failure message.
struct reader {
  std::string_view s;
  std::size_t at = 0;
  std::string why;

  bool fail(const std::string& what) {
    // Only the first failure is kept. Callers return false up the stack, so the innermost message
    // and its byte position survive.
    if (why.empty()) why = "at byte " + std::to_string(at) + ": " + what;
    return false;
  }
  // Only the four JSON whitespace bytes are skipped; others, such as a form feed, are left for the
  // caller to reject.
  void skip_blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  }
  // Passes c when it comes next.
  bool take(char c) {
    if (at >= s.size() || s[at] != c) return false;
    ++at;
    return true;
  }
  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a cut-off word such as "tru" compares unequal and
    // fails.
    if (s.substr(at, word.size()) != word) return fail("not a value");
    at += word.size();
    return true;
  }

  // Four hex digits after \u.
  bool hex4(std::uint32_t& v) {
    // Reads exactly four digits in either case: "00e9" gives 0xE9.
    if (at + 4 > s.size()) return fail("a short \\u escape");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[at++];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return fail("a bad \\u escape");
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }
  // Callers pass at most 0x10FFFF and never a lone surrogate. Example: 0xE9 gives C3 A9 (0xC0|3,
  // 0x80|0x29).
  static void put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // One well-formed UTF-8 character of two to four bytes, copied.
  bool utf8(std::string& out) {
    const auto b = [this](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
    const unsigned char b0 = b(0);
    // The lead bytes C0, C1 and F5 to FF are rejected, along with continuation bytes 80 to BF. C0
    // and C1 could only start overlong forms, and F5 to FF values above 0x10FFFF.
    std::size_t n = b0 >= 0xC2 && b0 <= 0xDF   ? 2
                    : b0 >= 0xE0 && b0 <= 0xEF ? 3
                    : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                               : 0;
    if (n == 0 || at + n > s.size()) return fail("a byte outside UTF-8");
    // Narrows the second byte. After E0 it starts at A0 and after F0 at 90, which rules out
    // overlong forms. After ED it ends at 9F, which excludes surrogates. After F4 it ends at 8F,
    // which caps the value at 0x10FFFF.
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
    if (b(1) < lo || b(1) > hi) return fail("a byte outside UTF-8");
    for (std::size_t k = 2; k < n; ++k)
      if (b(k) < 0x80 || b(k) > 0xBF) return fail("a byte outside UTF-8");
    out.append(s.substr(at, n));
    at += n;
    return true;
  }
  bool string(std::string& out) {
    ++at;  // the opening quote
    for (;;) {
      if (at >= s.size()) return fail("a string without its end");
      const unsigned char c = static_cast<unsigned char>(s[at]);
      if (c == '"') {
        ++at;
        return true;
      }
      // The grammar requires bytes below 0x20 to be escaped.
      if (c < 0x20) return fail("a raw control character in a string");
      if (c >= 0x80) {
        if (!utf8(out)) return false;
        continue;
      }
      ++at;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at >= s.size()) return fail("a string without its end");
      const char e = s[at++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          continue;
        case 'b':
          out += '\b';
          continue;
        case 'f':
          out += '\f';
          continue;
        case 'n':
          out += '\n';
          continue;
        case 'r':
          out += '\r';
          continue;
        case 't':
          out += '\t';
          continue;
        case 'u':
          break;
        default:
          return fail("an unknown escape");
      }
      std::uint32_t v = 0;
      if (!hex4(v)) return false;
      if (v >= 0xD800 && v <= 0xDBFF) {
        std::uint32_t low = 0;
        if (s.substr(at, 2) != "\\u") return fail("a lone surrogate");
        at += 2;
        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("a lone surrogate");
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
      } else if (v >= 0xDC00 && v <= 0xDFFF) {
        return fail("a lone surrogate");
      }
      put_utf8(out, v);
    }
  }
  bool number(json_value& v) {
    const std::size_t start = at;
    const auto digits = [this] {
      const std::size_t from = at;
      while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
      return at > from;
    };
    take('-');
    // A leading 0 stands alone, so "01" stops after the 0 and the 1 fails later. A bare "-" fails
    // in digits.
    if (at < s.size() && s[at] == '0') {
      ++at;
    } else if (!digits()) {
      return fail("not a value");
    }
    if (at < s.size() && s[at] == '.') {
      ++at;
      if (!digits()) return fail("a number without digits after its point");
    }
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
      ++at;
      if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
      if (!digits()) return fail("a number without digits in its exponent");
    }
    v.kind = json_value::type::number;
    // The exact spelling is kept alongside the strtod value.
    v.text = std::string(s.substr(start, at - start));
    v.number = std::strtod(v.text.c_str(), nullptr);
    return true;
  }
  bool value(json_value& v, int depth) {
    // Bounding depth at 64 bounds the recursion through array and object.
    if (depth > 64) return fail("nested too deep");
    skip_blanks();
    if (at >= s.size()) return fail("no value");
    switch (s[at]) {
      case 'n':
        return literal("null");
      case 't':
        v.kind = json_value::type::boolean;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.kind = json_value::type::boolean;
        return literal("false");
      case '"':
        v.kind = json_value::type::string;
        return string(v.text);
      case '[':
        return array(v, depth);
      case '{':
        return object(v, depth);
      default:
        // Any other byte is tried as a number, so a stray character fails there as "not a value".
        return number(v);
    }
  }
  bool array(json_value& v, int depth) {
    v.kind = json_value::type::array;
    ++at;
    skip_blanks();
    // Only an immediate ] gives an empty array; after a comma a value is required, so "[1,]"
    // fails.
    if (take(']')) return true;
    for (;;) {
      v.items.emplace_back();
      if (!value(v.items.back(), depth + 1)) return false;
      skip_blanks();
      if (take(',')) continue;
      if (take(']')) return true;
      return fail("an array without , or ]");
    }
  }
  bool object(json_value& v, int depth) {
    v.kind = json_value::type::object;
    ++at;
    skip_blanks();
    if (take('}')) return true;
    for (;;) {
      skip_blanks();
      if (at >= s.size() || s[at] != '"') return fail("a member without a name");
      std::string name;
      if (!string(name)) return false;
      // A repeated name fails rather than replacing the earlier value.
      if (v.members.count(name) != 0) return fail("the member " + name + " twice");
      skip_blanks();
      if (!take(':')) return fail("a member without :");
      if (!value(v.members[name], depth + 1)) return false;
      // order records names as they appeared, which lookup through members does not give.
      v.order.push_back(name);
      skip_blanks();
      if (take(',')) continue;
      if (take('}')) return true;
      return fail("an object without , or }");
    }
  }
};

}  // namespace

const json_value& json_value::operator[](const std::string& name) const {
  // A missing member adds a nonfatal test failure and returns a static empty value, so chained
  // lookups go on without crashing.
  static const json_value missing;
  const auto it = members.find(name);
  if (it != members.end()) return it->second;
  ADD_FAILURE() << "no member " << name;
  return missing;
}

std::optional<json_value> read_json(std::string_view text, std::string* error) {
  reader r{text, 0, {}};
  json_value v;
  bool ok = r.value(v, 0);
  r.skip_blanks();
  // Blanks after the top value are allowed; any other byte fails.
  if (ok && r.at != text.size()) ok = r.fail("more after the value");
  if (!ok) {
    if (error != nullptr) *error = r.why;
    return std::nullopt;
  }
  return v;
}

}  // namespace nb::test
