/*
 * Builds gtest assertion results that, on a mismatch, report where two outputs first part.
 * same_lines splits both texts into lines and names the first line that differs. same_bytes finds
 * the first differing offset and shows up to 16 bytes of each side in hex through test_hex.
 */
#include "test_dump.h"

#include <algorithm>
#include <sstream>

namespace {

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::string::size_type from = 0;
  // A trailing newline ends the last line without adding an empty one, so "a\nb\n" and "a\nb" both
  // give two lines.
  while (from < s.size()) {
    const std::string::size_type nl = s.find('\n', from);
    if (nl == std::string::npos) {
      lines.push_back(s.substr(from));
      break;
    }
    lines.push_back(s.substr(from, nl - from));
    from = nl + 1;
  }
  return lines;
}

}  // namespace

::testing::AssertionResult same_lines(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::vector<std::string> a = split_lines(actual), e = split_lines(expected);
  size_t i = 0;
  while (i < a.size() && i < e.size() && a[i] == e[i]) ++i;
  auto line = [](const std::vector<std::string>& v, size_t k) {
    return k < v.size() ? "\"" + v[k] + "\"" : std::string("(none)");
  };
  std::ostringstream m;
  m << "line " << i + 1 << " differs\n  actual:   " << line(a, i) << "\n  expected: " << line(e, i) << "\n  ("
    << a.size() << " lines, expected " << e.size() << ")";
  // Both lists ran out equal while the strings differ, so only a final newline sets them apart.
  if (i >= a.size() && i >= e.size()) m << " (only the final newline differs)";
  return ::testing::AssertionFailure() << m.str();
}

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const size_t n = std::min(actual.size(), expected.size());
  size_t i = 0;
  while (i < n && actual[i] == expected[i]) ++i;
  auto at = [i](const std::string& s) {
    // A side shorter than the offset prints empty: with sizes 20 and 10 differing at 10, one side
    // shows 10 bytes and the other nothing.
    const size_t k = std::min<size_t>(16, s.size() > i ? s.size() - i : 0);
    return test_hex(reinterpret_cast<const uint8_t*>(s.data()) + i, k, " ");
  };
  return ::testing::AssertionFailure() << "bytes differ from offset " << i << "\n  actual:   " << at(actual)
                                       << "\n  expected: " << at(expected) << "\n  (" << actual.size()
                                       << " bytes, expected " << expected.size() << ")";
}

std::string test_hex(const uint8_t* p, size_t n, const char* sep) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // sep goes only between bytes, and a null sep joins them with nothing.
    if (i && sep) s += sep;
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
