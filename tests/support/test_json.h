// A small JSON value for test fixtures that outside checkers read (the
// screen checker's fixtures): numbers, strings, booleans, null, arrays and
// objects, written with dump().  Objects keep their keys in the order set.
//
//   test_json f = test_json::object();
//   f.set("width", 720).set("elements", test_json::array().push(
//       test_json::object().set("fill", test_json::array({0, 80, 720, 320})).set("colour", "142869")));
//   std::string text = f.dump();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class test_json {
 public:
  test_json() : kind_(kind::null) {}
  test_json(std::nullptr_t) : kind_(kind::null) {}
  test_json(bool b) : kind_(kind::boolean), number_(b ? 1 : 0) {}
  test_json(int n) : kind_(kind::number), number_(n) {}
  test_json(long n) : kind_(kind::number), number_(n) {}
  test_json(long long n) : kind_(kind::number), number_(n) {}
  test_json(unsigned n) : kind_(kind::number), number_(n) {}
  test_json(const char* s) : kind_(kind::string), text_(s) {}
  test_json(std::string s) : kind_(kind::string), text_(std::move(s)) {}
  // A 16-bit text, as UTF-8 (the code unit as the character number).
  static test_json wide(const char16_t* s);
  static test_json object();
  static test_json array();
  // An array of numbers.
  static test_json array(std::initializer_list<long long> numbers);

  // Object member (replaces an earlier one of the same key); returns *this.
  test_json& set(const std::string& key, test_json value);
  // Array element; returns *this.
  test_json& push(test_json value);
  bool is_null() const { return kind_ == kind::null; }
  // Whether an object has the member.
  bool has(const std::string& key) const;

  std::string dump() const;

 private:
  enum class kind { null, boolean, number, string, array, object };
  kind kind_;
  long long number_ = 0;
  std::string text_;
  std::vector<test_json> items_;
  std::vector<std::pair<std::string, test_json>> members_;
};

// "rrggbb" of a colour 0xRRGGBB (as the checkers write colours).
std::string test_json_colour(uint32_t colour);
