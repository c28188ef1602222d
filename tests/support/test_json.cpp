/*
 * Holds a JSON value as a kind tag plus a field for each kind, of which dump reads only the one
 * its tag names. set and push retag the value as an object or an array. Members keep insertion
 * order, and a repeated key replaces the earlier value in place. dump recurses through items and
 * members and writes compact text with no spaces.
 */
#include "test_json.h"

#include <cstdio>

namespace {
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
}  // namespace

test_json test_json::wide(const char16_t* s) {
  if (s == nullptr) return test_json();
  // UTF-8 of each code unit (the program's units all lie below 0x800).
  std::string out;
  // Each unit is encoded on its own: 0xE9 gives 0xC0|0x03 = C3, then 0x80|0x29 = A9.
  for (; *s; ++s) {
    const unsigned u = *s;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | u >> 6);
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | u >> 12);
      out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return test_json(out);
}

test_json test_json::object() {
  test_json j;
  j.kind_ = kind::object;
  return j;
}

test_json test_json::array() {
  test_json j;
  j.kind_ = kind::array;
  return j;
}

test_json test_json::array(std::initializer_list<long long> numbers) {
  test_json j = array();
  for (long long n : numbers) j.push(n);
  return j;
}

test_json& test_json::set(const std::string& key, test_json value) {
  // Setting a member on a value of another kind turns it into an object. Its old items or text
  // stay held but are no longer dumped.
  kind_ = kind::object;
  for (auto& m : members_)
    if (m.first == key) {
      m.second = std::move(value);
      return *this;
    }
  members_.emplace_back(key, std::move(value));
  return *this;
}

bool test_json::has(const std::string& key) const {
  for (const auto& m : members_)
    if (m.first == key) return true;
  return false;
}

test_json& test_json::push(test_json value) {
  kind_ = kind::array;
  items_.push_back(std::move(value));
  return *this;
}

std::string test_json::dump() const {
  switch (kind_) {
    case kind::null:
      return "null";
    case kind::boolean:
      // A boolean keeps 1 or 0 in number_.
      return number_ ? "true" : "false";
    case kind::number:
      return std::to_string(number_);
    case kind::string:
      return quoted(text_);
    case kind::array: {
      std::string s = "[";
      for (size_t i = 0; i < items_.size(); ++i) s += (i ? "," : "") + items_[i].dump();
      return s + "]";
    }
    case kind::object: {
      std::string s = "{";
      for (size_t i = 0; i < members_.size(); ++i)
        s += (i ? "," : "") + quoted(members_[i].first) + ":" + members_[i].second.dump();
      return s + "}";
    }
  }
  return "null";
}

std::string test_json_colour(uint32_t colour) {
  char b[8];
  std::snprintf(b, sizeof b, "%06x", colour & 0xFFFFFF);
  return b;
}
