// Fixture of the user-channel command tests (queries, searches, file
// transfers): the test's own thread is the session thread and the
// controller thread (a spy keeps what is posted), clients are socket pairs
// whose far end the test reads and writes with its own framing, written from
// the documented header layout (not from the unit's builders).  The sandbox
// has its first disk; the local zone is UTC.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "main_sysconf.h"
#include "plat_clock.h"
#include "test_sandbox.h"
#include "test_tools.h"

struct user_session;

namespace uc {

// One message as the client reads it.
struct wire_msg {
  std::string command;
  std::string content_type;
  std::string body;  // as sent, terminating NUL included
  uint32_t total = 0;
  uint8_t param = 0;
  bool ok = false;
};

// A 44-byte header: 'S' 'V', 0, total (little-endian), command, parameter
// byte, 0, content type.
std::string header(uint32_t total, const std::string& command, const std::string& ctype, uint8_t param = 0);
// A text message (the body's NUL counted), and a message with a raw body.
std::string text_msg(const std::string& command, const std::string& text, const std::string& ctype = "TEXT");
std::string raw_msg(const std::string& command, const std::string& body, const std::string& ctype, uint8_t param = 0);
std::string login(const std::string& id, const std::string& pw);
// The 260-byte file description {size (little-endian), name (256 bytes)}.
std::string trans_info(uint32_t size, const std::string& name);

// Reads one whole message within timeout_ms (not ok when none came whole).
wire_msg read_msg(int fd, int timeout_ms = 3000);
// True when nothing arrives within `ms`.
bool nothing_arrives(int fd, int ms = 100);
// True when the peer closes (or resets) within 3 s; what arrives is dropped.
bool closed_by_peer(int fd);
// Exactly n bytes within timeout_ms (fewer when the peer closed or went silent).
std::string read_bytes(int fd, size_t n, int timeout_ms = 3000);

}  // namespace uc

class user_channel_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new client (an accepted connection from 127.0.0.1): its far end.
  int connect_client();
  // The session of the n-th client still connected (0: the first).
  user_session* session(int n = 0);
  // Runs passes until nothing is left to do.
  void serve();
  // Runs passes until `done` holds (at most timeout_ms of real time).
  bool serve_until(const std::function<bool()>& done, int timeout_ms = 10000);
  // Sends bytes from a client and serves.
  void send_bytes(int fd, const std::string& bytes);
  // A client logged in as "ADMIN" or "USER": its far end.
  int admin();
  int user();
  // Waits until every transfer thread has ended and handed its session
  // back.
  bool transfers_done(int timeout_ms = 10000);

  test_sandbox sb_;
  plat_fake_clock* clock_ = nullptr;
  test_local_zone zone_{"UTC0"};
  network_conf saved_net_;
  camera_conf saved_cam_;
  std::vector<int> clients_;
};

// The recording disk of the sandbox listed and its segment lists built from
// the hour files written so far (rebuilt by build()); emptied again when it
// goes.
class test_segments {
 public:
  explicit test_segments(test_sandbox& sb);
  ~test_segments();
  test_segments(const test_segments&) = delete;
  test_segments& operator=(const test_segments&) = delete;
  void build();
};
