// The recorder's network server as a whole program: dvrcore is started on the
// simulated board with a base port of this test's own (written into its flash
// configuration copy), and reached as remote clients reach it: the three
// listeners on 127.0.0.1 only, the web server stand-in on P+3, and a storm of
// connections that come, send junk or nothing, and go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "plat_fs.h"
#include "sim_media.h"
#include "test_net.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

bool has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Passwords no log line could hold by chance.
constexpr const char* kAdminPwServer = "48151623";
constexpr const char* kUserPwServer = "42917305";

class DvrcoreServer : public ::testing::Test {
 protected:
  void SetUp() override {
    plat_set_root("");
    port_ = test_free_ports(4);
    ASSERT_NE(port_, 0) << "no free ports";
    write_conf([](sysconf_record&) {});
  }
  // The flash copy of the configuration: factory values with this test's
  // base port and passwords, then `change` (there is no disk copy yet, so the
  // program loads this one).
  template <class F>
  void write_conf(F change) {
    sysconf_record rec;
    load_default_sysconf(&rec);
    rec.m_network.m_trans.tcp_port = port_;
    conf_set_text(rec.m_network.m_mode.admin_passwd, kAdminPwServer);
    conf_set_text(rec.m_network.m_mode.user_passwd, kUserPwServer);
    udp_port_ = rec.m_network.m_trans.udp_port;  // the factory UDP mode names it
    change(rec);
    std::string bytes(SYSCONF_SIZE, '\0');
    sysconf_encode(rec, reinterpret_cast<uint8_t*>(&bytes[0]));
    test_sandbox::write_file(sb_.host("/root/sysconf.dat"), bytes);
  }
  void TearDown() override { prog_.stop(SIGKILL); }

  // Waits (at most `seconds`) until `pred` holds; a program that ended stops
  // the wait.
  template <class P>
  bool wait_for(P pred, int seconds) {
    test_guard limit{std::chrono::seconds(seconds)};
    while (!pred()) {
      if (prog_.ended() || limit.expired()) return pred();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  test_sandbox sb_;
  test_program prog_{"dvrcore", "dvrcore"};
  int port_ = 0;
  int udp_port_ = 0;
};

TEST_F(DvrcoreServer, ListensOnLoopbackServesTheWebPortAndSurvivesAConnectionStorm) {
  DVR_REQUIRE_HOST_TOOL("ss");
  ASSERT_TRUE(prog_.start(sb_.root()));
  const std::string banner =
      "#### Start DVR Server (" + std::to_string(port_) + "," + std::to_string(udp_port_) + ") ####";
  ASSERT_TRUE(prog_.wait_for_output(banner, 180)) << prog_.output();

  const test_listeners ss = test_ss_listeners();
  ASSERT_TRUE(ss.ok);
  for (int p : {port_, port_ + 1, port_ + 2}) {
    EXPECT_TRUE(has(ss.loopback, p)) << p;
    EXPECT_FALSE(has(ss.other, p)) << p;
  }

  // The first link set-up starts the web server on P+3.
  std::string page;
  EXPECT_TRUE(wait_for(
      [&] {
        page = test_http_get(port_ + 3);
        return !page.empty();
      },
      120))
      << prog_.output();
  EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page;
  EXPECT_NE(page.find(" " + std::to_string(port_ + 3) + "\n"), std::string::npos) << page;

  // Descriptors once the start-up has settled.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int before = test_fd_count(prog_.pid());
  ASSERT_GT(before, 0);

  // 1,000 connections per port, in groups of 5 open at once; every third
  // sends junk before it goes, every seventh leaves with a reset.  A group
  // begins once the recorder has taken the last one off its listener: a full
  // accept queue (backlog 5) would only make the client wait for its SYN
  // retry.
  const std::string junk(300, '\xA5');
  int made = 0;
  for (int port : {port_, port_ + 1, port_ + 2}) {
    for (int group = 0; group < 200; ++group) {
      for (int i = 0; i < 1000 && test_accept_queue(port) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      int socks[5];
      for (int k = 0; k < 5; ++k) {
        socks[k] = test_connect(port);
        made += socks[k] >= 0;
      }
      for (int k = 0; k < 5; ++k) {
        if (socks[k] < 0) continue;
        const int n = group * 5 + k;
        if (n % 3 == 0) ::send(socks[k], junk.data(), junk.size(), MSG_NOSIGNAL);
        if (n % 7 == 0) {
          const struct linger lg = {1, 0};
          ::setsockopt(socks[k], SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        ::close(socks[k]);
      }
    }
  }
  EXPECT_EQ(made, 3000);

  int after = -1;
  EXPECT_TRUE(wait_for(
      [&] {
        after = test_fd_count(prog_.pid());
        return after == before;
      },
      60))
      << "descriptors " << before << " before, " << after << " after";
  int status = 0;
  EXPECT_FALSE(prog_.ended(&status)) << "status " << status << "\n" << prog_.output();
  // Still serving.
  const int again = test_connect(port_ + 1);
  EXPECT_GE(again, 0);
  if (again >= 0) ::close(again);
}

TEST_F(DvrcoreServer, UserChannelClientWrittenFromTheLayout) {
  DVR_REQUIRE_HOST_TOOL("python3");
  prog_.set_time_scale(1);  // the client times the heartbeat and the silence limit
  ASSERT_TRUE(prog_.start(sb_.root()));
  ASSERT_TRUE(prog_.wait_for_output("#### Start DVR Server (" + std::to_string(port_) + ",", 180)) << prog_.output();
  EXPECT_EQ(test_python("tests/dvrcore/net/user_client.py", {std::to_string(port_ + 1), kAdminPwServer, kUserPwServer}),
            "ok\n")
      << prog_.output();

  // No configured password in what the program printed or wrote.
  prog_.stop(SIGTERM);
  std::vector<std::string> places = {prog_.output(), test_sandbox::read_file(sb_.host("/sim/commands.log"))};
  std::string listing;
  test_run({"find", sb_.host("/mnt/hda1/log"), "-type", "f"}, &listing);
  for (const std::string& f : test_lines(listing)) places.push_back(test_sandbox::read_file(f));
  EXPECT_GT(places.size(), 2u) << "the log folder holds files";
  for (const std::string& text : places) {
    EXPECT_EQ(text.find(kAdminPwServer), std::string::npos);
    EXPECT_EQ(text.find(kUserPwServer), std::string::npos);
  }
}

// Lines of `text` split at tabs.
std::vector<std::vector<std::string>> tsv_server(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : test_lines(text)) {
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
      const size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    rows.push_back(f);
  }
  return rows;
}

// A viewer written from the request forms (rtsp_client.py) watches camera 3
// over UDP and over TCP (P+2): the packets are checked against the packet
// layout (rtp_check.py) and dissected by tshark, the video decodes with
// ffmpeg and shows camera 3's picture.  Without the credentials nothing flows.
TEST_F(DvrcoreServer, RtspViewersOfCameraThree) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  ASSERT_TRUE(prog_.start(sb_.root()));
  ASSERT_TRUE(prog_.wait_for_output("#### Start DVR Server (" + std::to_string(port_) + ",", 180)) << prog_.output();
  const std::string port = std::to_string(port_);
  EXPECT_EQ(test_python("tests/dvrcore/net/rtsp_client.py", {port, kUserPwServer, "3", "refused", "0", sb_.root()}),
            "ok 0\n")
      << prog_.output();
  for (const char* mode : {"udp", "tcp"}) {
    SCOPED_TRACE(mode);
    const std::string dir = sb_.root() + "/rtsp-" + mode;
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(test_python("tests/dvrcore/net/rtsp_client.py", {port, kUserPwServer, "3", mode, "100", dir}), "ok 100\n")
        << prog_.output();
    const std::string es = dir + "/live.m4v";
    EXPECT_EQ(test_python("tests/dvrcore/net/rtp_check.py", {dir + "/rtp.bin", es, "any", "noaudio"}), "ok 100\n");
    std::string out;
    EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", es, "-f", "null", "-"}, &out), 0) << out;
    const std::string match = test_python("tests/dvrcore/net/psnr_match.py", {es, sim_media_dir()});
    EXPECT_EQ(match.substr(0, 2), "3 ") << match;
    if (test_host_tool("tshark")) {
      ASSERT_EQ(test_run({"tshark", "-r", dir + "/rtp.pcap", "-d", "udp.port==5004,rtp", "-T", "fields", "-e",
                          "rtp.version", "-e", "rtp.p_type", "-e", "rtp.seq", "-e", "rtp.marker", "-e",
                          "rtp.ext.profile", "-e", "rtp.ext.len"},
                         &out),
                0)
          << out;
      const auto rows = tsv_server(out);
      ASSERT_GT(rows.size(), 100u);
      int prev_seq = -1, prev_marker = 1, frames = 0;
      for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 6u) << r[0];
        EXPECT_EQ(r[0], "2");
        EXPECT_TRUE(r[1] == "97" || r[1] == "101") << r[1];
        const int seq = std::stoi(r[2]);
        if (prev_seq >= 0) {
          EXPECT_EQ(seq, (prev_seq + 1) & 0xFFFF);
        }
        prev_seq = seq;
        // profile = extension type: 2 video / 3 audio begin a frame, 1 continues it
        const int type = std::stoi(r[4], nullptr, 0), words = std::stoi(r[5]);
        EXPECT_TRUE((type == 2 && words == 7) || (type == 3 && words == 2) || (type == 1 && words == 1))
            << r[4] << " " << r[5];
        EXPECT_EQ(type != 1, prev_marker == 1) << "a frame begins exactly after a marker, seq " << seq;
        prev_marker = r[3] == "1" || r[3] == "True" ? 1 : 0;
        if (prev_marker && r[1] == "97") ++frames;
      }
      EXPECT_EQ(prev_marker, 1);
      EXPECT_EQ(frames, 100);
    }
  }
  // Camera 3 loses its video: its viewer gets the 44-byte markers, for 5 s
  // at most.
  const std::string markers = test_python("tests/dvrcore/net/rtsp_client.py",
                                          {port, kUserPwServer, "3", "vloss", "10", sb_.root() + "/sim/control.sock"});
  EXPECT_EQ(markers.substr(0, 3), "ok ") << markers << prog_.output();
  int status = 0;
  EXPECT_FALSE(prog_.ended(&status)) << "status " << status << "\n" << prog_.output();
}

// 32 viewers of camera 3 (16 over UDP, 16 over TCP) each receive 100 whole
// frames, none missing one, while a 33rd viewer reads nothing: it alone is
// cut off and the program keeps running.
TEST_F(DvrcoreServer, ThirtyTwoViewersAndOneStalled) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // A load test: the emulator's speed, not the board build, would be measured.
  if (test_emulated()) GTEST_SKIP() << "not under the emulator";
  // The network's bandwidth is shared by all connections: camera 3 records at
  // its lowest quality and without sound so that 1/32 of it carries every frame.
  write_conf([](sysconf_record& rec) {
    rec.m_network.m_mode.bandwidth = 0;  // the largest
    rec.m_record.m_record_mode.cams[2].quality = 3;
    rec.m_camera.m_camera_config.cams[2].audio = 0;
  });
  ASSERT_TRUE(prog_.start(sb_.root()));
  ASSERT_TRUE(prog_.wait_for_output("#### Start DVR Server (" + std::to_string(port_) + ",", 180)) << prog_.output();
  EXPECT_EQ(
      test_python("tests/dvrcore/net/rtsp_many.py", {std::to_string(port_), kUserPwServer, "3", "16", "16", "100"}),
      "ok\n")
      << prog_.output();
  int status = 0;
  EXPECT_FALSE(prog_.ended(&status)) << "status " << status << "\n" << prog_.output();
}

}  // namespace
