// Shared set-up of the dynamic-DNS client tests: a sandbox, the simulated
// board's name service (names given by the test), the loopback policy, and
// connections made as socket pairs: each connection the recorder opens gets
// the next scripted answer (then the peer's close), and the test reads back
// what the recorder sent on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_sandbox.h"

struct ddns_conn {
  uint32_t addr;  // host order
  uint16_t port;
  std::string request;  // everything the recorder sent
};

class ddns_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Answers of the next connections, in order (past the list: the peer
  // closes at once).
  static void answer_with(const std::vector<std::string>& answers);
  // The connections made since the last call, with their requests.
  static std::vector<ddns_conn> conns();

  // The expected request (or text) of tests/dvrcore/net/ddns_requests.py
  // for `args` (decoded from its hex), or "" when python3 failed.
  static std::string expected(const std::vector<std::string>& args);
  // Its second line (the q9 kind's enciphered request).
  static std::string expected2(const std::vector<std::string>& args);

  static uint32_t addr(const char* dotted);

  test_sandbox sb_{false};
};
