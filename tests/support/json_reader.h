// tests/support/json_reader.h: a strict reader of JSON documents, for tests
// that read back what the program writes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nb::test {

/// One JSON value. Objects keep their members by name (a name given twice
/// is refused); strings hold the UTF-8 bytes their escapes stand for.
struct json_value {
  enum class type { null, boolean, number, string, array, object };
  type kind = type::null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's bytes, or a number as written
  std::vector<json_value> items;
  std::map<std::string, json_value> members;
  std::vector<std::string> order;  // the members' names in the order written

  bool is_null() const { return kind == type::null; }
  /// The member `name` of an object; a test failure and null when missing.
  const json_value& operator[](const std::string& name) const;
};

/// The document in text, or nothing with `error` saying where and why when
/// it is not one JSON value in well-formed UTF-8 (RFC 8259), whitespace
/// around it allowed.
std::optional<json_value> read_json(std::string_view text, std::string* error = nullptr);

}  // namespace nb::test
