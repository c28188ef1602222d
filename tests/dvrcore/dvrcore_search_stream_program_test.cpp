// Remote playback and network backup against the whole recorder on the
// simulated board: cameras 1 and 2 record by the record key across a full
// hour, then a client written from the documented forms
// (search_play_client.py) plays them back over RTSP search sessions steered
// on the user channel, forward, fast, backward and by a single step, and
// takes a network backup of camera 1.  What it received is compared there
// with the stream file and the hourly indexes; here its video is decoded by
// ffmpeg and its packets dissected by tshark.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "test_key_codes.h"
#include "test_net.h"
#include "test_program.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr const char* kAdminPwSearchStream = "31415926";

class DvrcoreRemotePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = test_free_ports(4);
    ASSERT_NE(port_, 0) << "no free ports";
    test_write_settings(sb_.root(), [this](sysconf_record* c) {
      c->m_network.m_trans.tcp_port = port_;
      c->m_network.m_trans.protocol_type = 0;  // TCP mode
      conf_set_text(c->m_network.m_mode.admin_passwd, kAdminPwSearchStream);
      for (int ch = 2; ch < CONF_CAMS; ++ch) c->m_camera.m_camera_config.cams[ch].video = 0;
    });
  }
  void TearDown() override { prog_.stop(SIGKILL); }

  std::string ctl(const std::string& args) {
    int status = 0;
    return test_dvrctl(sb_.root() + "/sim/control.sock", args, &status);
  }
  double board_now() { return std::atof(ctl("clock").c_str()); }
  bool board_reaches(time_t t) {
    for (int i = 0; i < 3000; ++i) {
      if (board_now() >= static_cast<double>(t)) return true;
      if (prog_.ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Waits (at most 15 minutes) until camera 1's I frames in the index of
  // the hour of `t` reach `t`.
  bool recorded_until(uint32_t t) {
    const std::string index = recfx::index_path("/mnt/hda", t);
    for (int i = 0; i < 9000; ++i) {
      for (const recfx::index_item& it : recfx::read_index(index))
        if (it.channel == 0 && it.sec >= t) return true;
      if (prog_.ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  test_local_zone zone_{"UTC0"};
  test_sandbox sb_;
  test_program prog_{"dvrcore", "dvrcore"};
  int port_ = 0;
};

std::vector<std::vector<std::string>> tsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream l(line);
    std::string cell;
    while (std::getline(l, cell, '\t')) f.push_back(cell);
    rows.push_back(f);
  }
  return rows;
}

}  // namespace

TEST_F(DvrcoreRemotePlayback, PlaySearchAndNetworkBackupOfARecording) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  if (test_emulated()) GTEST_SKIP() << "records three minutes of two cameras: the host builds only";
  const time_t on_at = test_local_time(2024, 3, 13, 10, 58, 30);
  prog_.set_start_time(on_at - 120);
  ASSERT_TRUE(prog_.start(sb_.root())) << prog_.output();
  ASSERT_TRUE(prog_.wait_for_output("#### Start DVR Server (" + std::to_string(port_) + ",", 300)) << prog_.output();
  ASSERT_TRUE(prog_.wait_for_output("recorder_ready()", 300)) << prog_.output();
  ASSERT_TRUE(board_reaches(on_at)) << prog_.output();
  ctl("key " + std::to_string(kKeyRec));
  // The record key stays on until the recording itself (its hourly index)
  // reaches 45 s past the full hour: what the cameras delivered counts, not
  // the board's clock.
  const uint32_t hour = static_cast<uint32_t>(on_at - on_at % 3600 + 3600);
  ASSERT_TRUE(recorded_until(hour + 45)) << prog_.output();
  ctl("key " + std::to_string(kKeyRec));
  ASSERT_TRUE(board_reaches(static_cast<time_t>(board_now()) + 20)) << prog_.output();

  const std::string dir = sb_.root() + "/search";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  EXPECT_EQ(test_python("tests/dvrcore/net/search_play_client.py",
                        {std::to_string(port_), kAdminPwSearchStream, sb_.root(), std::to_string(hour), dir}),
            "ok\n")
      << prog_.output();

  // The video of "+1.0" decodes as MPEG-4 without an error.
  for (const char* ch : {"ch1", "ch2"}) {
    std::string out;
    const std::string es = dir + "/" + ch + ".m4v";
    EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", es, "-f", "null", "-"}, &out), 0)
        << ch << " " << out;
  }
  // Camera 1's packets dissected as RTP: version 2, payload types 97 and
  // 101, consecutive sequence numbers, frames beginning after a marker.
  if (test_host_tool("tshark")) {
    std::string out;
    ASSERT_EQ(
        test_run({"tshark", "-r", dir + "/rtp.pcap", "-d", "udp.port==5004,rtp", "-T", "fields", "-e", "rtp.version",
                  "-e", "rtp.p_type", "-e", "rtp.seq", "-e", "rtp.marker", "-e", "rtp.ext.profile"},
                 &out),
        0)
        << out;
    const auto rows = tsv(out);
    ASSERT_GT(rows.size(), 100u);
    int prev_seq = -1, prev_marker = 1;
    for (const auto& r : rows) {
      ASSERT_EQ(r.size(), 5u);
      EXPECT_EQ(r[0], "2");
      EXPECT_TRUE(r[1] == "97" || r[1] == "101") << r[1];
      const int seq = std::stoi(r[2]);
      if (prev_seq >= 0) {
        EXPECT_EQ(seq, (prev_seq + 1) & 0xFFFF);
      }
      prev_seq = seq;
      const int type = std::stoi(r[4], nullptr, 0);
      EXPECT_EQ(type != 1, prev_marker == 1) << "seq " << seq;
      prev_marker = r[3] == "1" || r[3] == "True" ? 1 : 0;
    }
  }
  int status = 0;
  EXPECT_FALSE(prog_.ended(&status)) << "status " << status << "\n" << prog_.output();
}
