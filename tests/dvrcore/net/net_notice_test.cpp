// The notices of the log writers: the call-back datagram of an event, received
// by a python listener written from the documented layout, and the pushes to
// the user sessions that travel through the session thread.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "log_eve.h"
#include "log_sys.h"
#include "net_server.h"
#include "net_server_fixture.h"
#include "net_user_testing.h"
#include "plat_clock.h"
#include "test_target.h"

namespace {

// Adds a call-back set-up to server_test: the device address, the user password and call-back on
// toward loopback. Each test sets the port itself.
class notice_test : public server_test {
 protected:
  void SetUp() override {
    server_test::SetUp();
    zone_.set("CET-1CEST,M3.5.0,M10.5.0/3");  // local time in the datagram
    net_mode_conf& m = getconf_network_ptr()->m_mode;
    const int32_t ip[4] = {192, 168, 1, 200};
    std::copy(ip, ip + 4, m.ip);
    // RefusedOrEmptyCallBackIsLostWithoutThePassword checks that this value never shows up on
    // stderr.
    conf_set_text(m.user_passwd, "73519");
    net_callback_conf& c = getconf_network_ptr()->m_callback;
    c.onoff = 1;
    const int32_t dest[4] = {127, 0, 0, 1};
    std::copy(dest, dest + 4, c.ip);
  }
};

// The listener writes its port to a file, which the test polls for up to 30000 ms. The test then
// builds the expected datagrams as JSON while sending them and hands that JSON to the checker,
// whose output must be exactly "ok\n".
TEST_F(notice_test, CallBackDatagramsFollowTheLayoutByteForByte) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start_server();
  const std::string port_file = sb_.root() + "/callback.port";
  const std::string expect_file = sb_.root() + "/callback.json";
  std::string checker;
  std::thread listener([&] {
    checker = test_python("tests/dvrcore/net/callback_check.py", {port_file, "4", expect_file});
  });
  ASSERT_TRUE(wait_until([&] { return ::access(port_file.c_str(), F_OK) == 0; }, 30000));
  getconf_network_ptr()->m_callback.ipport = std::stoi(test_sandbox::read_file(port_file));

  // Event times are offsets from this fake-clock reading, so they can be computed ahead of time.
  const uint32_t t0 = static_cast<uint32_t>(plat_time());
  std::string json =
      "{\"ip\": \"192.168.1.200\", \"port\": " + std::to_string(port_) + ", \"password\": \"73519\", \"datagrams\": [";
  // The two lambdas add a comma before every entry except the first. "now" is read just before the
  // matching send, so the clock jumps between sends show up in the expected values.
  auto expect_text = [&](const char* text) {
    json += std::string(json.back() == '[' ? "" : ", ") + "{\"now\": " + std::to_string(plat_time()) +
            ", \"text\": \"" + text + "\"}";
  };
  auto expect_event = [&](const char* text, uint32_t when) {
    json += std::string(json.back() == '[' ? "" : ", ") + "{\"now\": " + std::to_string(plat_time()) +
            ", \"event\": \"" + text + "\", \"event_time\": " + std::to_string(when) + "}";
  };

  expect_text("hello");
  EXPECT_GT(send_callback_message("hello"), 0);
  clock_->advance_us(61'000'000);
  const evelog_record alarm = {3, EVELOG_ALARM, t0 + 30};  // alarm input 3 (stored as sensor 3)
  expect_event("Alarm Detection Sensor[3]", t0 + 30);
  notify_event_log(&alarm);
  clock_->advance_us(3'600'000);
  const evelog_record vloss = {5, EVELOG_VIDEO_LOSS, t0 + 64};
  expect_event("Video Loss CH[5]", t0 + 64);
  notify_event_log(&vloss);
  const evelog_record motion = {16, EVELOG_MOTION, t0 + 65};
  expect_event("Motion Detection CH[16]", t0 + 65);
  notify_event_log(&motion);
  // An event type with no text adds no JSON entry; the checker must see no datagram for it.
  const evelog_record other = {1, 3, t0 + 66};
  notify_event_log(&other);  // no text: nothing
  // With call-back off, vloss_quiet gets no JSON entry but still counts as a push. That makes two
  // video-loss pushes, the last one for number 7.
  getconf_network_ptr()->m_callback.onoff = 0;
  const evelog_record vloss_quiet = {7, EVELOG_VIDEO_LOSS, t0 + 67};
  notify_event_log(&vloss_quiet);  // call-back off: pushed only
  json += "]}";
  // Written under another name and then renamed, so the listener never reads a half-written file.
  test_sandbox::write_file(expect_file + ".tmp", json);
  ASSERT_EQ(::rename((expect_file + ".tmp").c_str(), expect_file.c_str()), 0);
  listener.join();
  EXPECT_EQ(checker, "ok\n");

  // Only the video-loss entries reach the user sessions, call-back or not.
  ASSERT_TRUE(wait_until([] { return net_user_get_counts().evelog_pushes == 2; }));
  const net_user_counts u = net_user_get_counts();
  EXPECT_EQ(u.last_evelog_type, EVELOG_VIDEO_LOSS);
  EXPECT_EQ(u.last_evelog_number, 7);
}

TEST_F(notice_test, RefusedOrEmptyCallBackIsLostWithoutThePassword) {
  const int32_t factory[4] = {192, 168, 1, 10};  // never a target on this machine
  std::copy(factory, factory + 4, getconf_network_ptr()->m_callback.ip);
  getconf_network_ptr()->m_callback.ipport = 7900;
  testing::internal::CaptureStderr();
  EXPECT_EQ(send_callback_message("Video Loss CH[1]"), -1);
  EXPECT_EQ(send_callback_message(""), -1);
  // 300 does not fit in an address byte, so this target cannot be used either.
  const int32_t bad[4] = {300, 1, 1, 1};
  std::copy(bad, bad + 4, getconf_network_ptr()->m_callback.ip);
  EXPECT_EQ(send_callback_message("x"), -1);
  // Stderr is captured from the first send onward, so a trace from any of the three calls is
  // checked.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("192.168.1.10:7900 refused"), std::string::npos) << err;
  EXPECT_EQ(err.find("73519"), std::string::npos) << "no password in a trace";
}

TEST_F(notice_test, SystemLogEntryIsPushedToTheUsersWithoutWaiting) {
  start_server();
  const syslog_record rec = {21, 1'700'000'000};
  // Returns 0 before the push is delivered; the session thread delivers it, so the counters are
  // polled.
  EXPECT_EQ(push_system_log(&rec), 0);
  ASSERT_TRUE(wait_until([] { return net_user_get_counts().syslog_pushes == 1; }));
  EXPECT_EQ(net_user_get_counts().last_syslog_code, 21);
}

}  // namespace
