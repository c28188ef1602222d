// Comparing long outputs (dumps, golden files, command logs) in tests: a
// failure names the first place that differs instead of printing both
// outputs whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Texts compared line by line: the first differing line (1-based) with both
// versions, and the line counts.
::testing::AssertionResult same_lines(const std::string& actual, const std::string& expected);
// Byte strings: the first differing offset with 16 bytes of each from there,
// and the sizes.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

#define EXPECT_SAME_LINES(actual, expected) EXPECT_TRUE(same_lines((actual), (expected)))
#define EXPECT_SAME_BYTES(actual, expected) EXPECT_TRUE(same_bytes((actual), (expected)))

// Bytes as two hexadecimal digits each, joined by `sep` ("0a1b" or "0a 1b").
std::string test_hex(const uint8_t* p, size_t n, const char* sep = "");
inline std::string test_hex(const std::vector<uint8_t>& b, const char* sep = "") {
  return test_hex(b.data(), b.size(), sep);
}
