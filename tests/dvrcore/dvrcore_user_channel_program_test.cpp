// The user channel's commands against the whole recorder on the simulated
// board, driven by python clients written from the documented message forms:
// the queries and searches over what the recorder recorded by the record key
// (user_search_client.py), and the file transfers: a firmware package
// uploaded, the configuration exported and imported (user_xfer_client.py).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "test_key_codes.h"
#include "test_net.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr const char* kAdminPwUserChannel = "31415926";
constexpr const char* kUserPwUserChannel = "27182818";

class DvrcoreUserChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = test_free_ports(4);
    ASSERT_NE(port_, 0) << "no free ports";
    // TCP mode; only cameras 1 and 2 have video, so the record key records
    // those two.
    test_write_settings(sb_.root(), [this](sysconf_record* c) {
      c->m_network.m_trans.tcp_port = port_;
      c->m_network.m_trans.protocol_type = 0;
      conf_set_text(c->m_network.m_mode.admin_passwd, kAdminPwUserChannel);
      conf_set_text(c->m_network.m_mode.user_passwd, kUserPwUserChannel);
      for (int ch = 2; ch < CONF_CAMS; ++ch) c->m_camera.m_camera_config.cams[ch].video = 0;
    });
  }
  void TearDown() override {
    prog_.stop(SIGKILL);
    again_.stop(SIGKILL);
    third_.stop(SIGKILL);
  }

  bool start(test_program& p) {
    if (!p.start(sb_.root())) return false;
    return p.wait_for_output("#### Start DVR Server (" + std::to_string(port_) + ",", 300);
  }
  std::string ctl(const std::string& args) {
    int status = 0;
    return test_dvrctl(sb_.root() + "/sim/control.sock", args, &status);
  }
  double board_now() { return std::atof(ctl("clock").c_str()); }
  // Waits until the board's clock reaches `t` (the program must run).
  bool board_reaches(time_t t) {
    for (int i = 0; i < 3000; ++i) {
      if (board_now() >= static_cast<double>(t)) return true;
      if (prog_.ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The hours' event lists the searches read, each under its name: what a
  // failed search is judged against.
  std::string event_lists() {
    std::string text = "the event lists:\n";
    for (const std::string& n : test_names_ending(sb_.host("/mnt/hda1"), ".eve"))
      text += n + ":\n" + test_sandbox::read_file(sb_.host("/mnt/hda1/" + n));
    return text;
  }
  // True once the newest hour's event list ends with the end line of a
  // recording that stopped (empty masks).
  bool recording_closed() {
    const std::vector<std::string> names = test_names_ending(sb_.host("/mnt/hda1"), ".eve");
    if (names.empty()) return false;
    const std::vector<std::string> lines = test_lines(test_sandbox::read_file(sb_.host("/mnt/hda1/" + names.back())));
    if (lines.empty()) return false;
    const std::string& last = lines.back();  // "E <mode> <five masks of 4 hex digits> <time>"
    return last.size() > 24 && last.compare(0, 2, "E ") == 0 && last.compare(4, 20, std::string(20, '0')) == 0;
  }
  std::string client(const char* script, const plat_argv& extra) {
    plat_argv args = {std::to_string(port_ + 1), kAdminPwUserChannel, kUserPwUserChannel};
    args.insert(args.end(), extra.begin(), extra.end());
    return test_python(std::string("tests/dvrcore/net/") + script, args);
  }

  test_local_zone zone_{"UTC0"};
  test_sandbox sb_;
  test_program prog_{"dvrcore", "dvrcore"};
  test_program again_{"dvrcore", "dvrcore"};  // a second start
  test_program third_{"dvrcore", "dvrcore"};  // and a third
  int port_ = 0;
};

}  // namespace

// Cameras 1 and 2 record by the record key from 10:58:30 for three minutes
// (across 11:00); the client then asks the recorder what it offers and what it
// recorded, as an administrator and as a user.
TEST_F(DvrcoreUserChannel, DescribeAndTheSearchesOfARecording) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records three minutes of two cameras: the host builds only";
  const time_t on_at = test_local_time(2024, 3, 13, 10, 58, 30);
  prog_.set_start_time(on_at - 120);
  ASSERT_TRUE(start(prog_)) << prog_.output();
  ASSERT_TRUE(prog_.wait_for_output("recorder_ready()", 300)) << prog_.output();
  ASSERT_TRUE(board_reaches(on_at)) << prog_.output();
  const time_t on = static_cast<time_t>(board_now());
  ctl("key " + std::to_string(kKeyRec));
  ASSERT_TRUE(board_reaches(on + 180)) << prog_.output();
  const time_t off = static_cast<time_t>(board_now());
  ctl("key " + std::to_string(kKeyRec));
  // The event list's end line goes down the recorder's road behind the
  // last packets: until the recorder has closed the recording, a channel's
  // period ends at its newest I-frame on the disk, which on a busy machine
  // may lie well before the key; the search checks the end against the key.
  ASSERT_TRUE(
      test_eventually([&] { return recording_closed(); }, std::chrono::seconds(120), std::chrono::milliseconds(100)))
      << event_lists() << prog_.output();
  EXPECT_EQ(client("user_search_client.py",
                   {std::to_string(on), std::to_string(off), sb_.host("/mnt/hda1/log/system_log_qyv.db2")}),
            "ok\n")
      << event_lists() << prog_.output();
}

// A 20 MB firmware package, a name outside the upload folder and a user's
// image command; then the configuration exported and imported without and,
// on a fresh start, with the network settings.
TEST_F(DvrcoreUserChannel, UploadExportAndImport) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // The client runs in the machine's time, and the channel drops a session
  // idle for 61 s: a board clock ten times faster would drop the client
  // between two of its steps on a busy machine.
  for (test_program* p : {&prog_, &again_, &third_}) p->set_time_scale(1);
  ASSERT_TRUE(start(prog_)) << prog_.output();
  EXPECT_EQ(client("user_xfer_client.py", {sb_.root(), "upload"}), "ok\n") << prog_.output();
  // The upload asks for the upgrade, which stages the package and restarts
  // the recorder through the reboot popup (exit 52): the imports run on
  // fresh starts.
  EXPECT_TRUE(test_eventually([&] { return ::access(sb_.host("/root/PKG_UPGRADE_NOW").c_str(), F_OK) == 0; },
                              std::chrono::seconds(60)))
      << prog_.output();
  prog_.stop(SIGTERM);
  ASSERT_TRUE(start(again_)) << again_.output();
  EXPECT_EQ(client("user_xfer_client.py", {sb_.root(), "import0"}), "ok\n") << again_.output();
  again_.stop(SIGTERM);
  ASSERT_TRUE(start(third_)) << third_.output();
  EXPECT_EQ(client("user_xfer_client.py", {sb_.root(), "import1"}), "ok\n") << third_.output();
}
