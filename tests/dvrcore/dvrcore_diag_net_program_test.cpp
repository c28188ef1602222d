// Whole program: the diagnostics screen's network row.  Opened with
// /root/diag_mode, row 5 is reached by the panel's keys; with the cable in
// the simulated jig answers the echo ("OK"), and the request the cable saw
// ("dvrctl link") is checked byte by byte from the ICMP echo format; with
// the cable out ("dvrctl link down") the row fails after its time-out.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "diag_program_fixture.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr int kNetworkRow = 5;  // from AUTO RUN, where the screen opens
constexpr int kTimeoutS = 5;
constexpr const char* kOk = "NETWORK TEST FINISHED.... [ OK ]";
constexpr const char* kFailDiagNet = "NETWORK TEST FINISHED.... [ FAIL ]";

// The bytes of the link's last ICMP datagram to the jig ("icmp sent <n>
// last 192.168.1.201 <hex>"); empty when there is none.
std::vector<uint8_t> last_request(const std::string& link_text) {
  std::istringstream in(link_text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("icmp sent ", 0) != 0) continue;
    const std::string tag = " last 192.168.1.201 ";
    const size_t at = line.find(tag);
    if (at == std::string::npos) return {};
    const std::string hex = line.substr(at + tag.size());
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
  }
  return {};
}

TEST(DvrcoreDiagNet, JigAnswersTheEchoAndTheCableOutFails) {
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(start_on_diag_screen(rec, sb));
  for (int i = 0; i < kNetworkRow; ++i) test_press_logged(rec, sb, sock, kPanelDown);
  test_press_logged(rec, sb, sock, kPanelEnter);
  ASSERT_TRUE(rec.wait_for_output(kOk, 120)) << rec.output();
  EXPECT_EQ(rec.output().find(kFailDiagNet), std::string::npos) << rec.output();

  // The request as the cable saw it: type 8, code 0, a right checksum,
  // the identifier = the recorder's process id (low 16 bits, the board's
  // byte order: little-endian here), sequence 0f 00, zeros.
  int status = -1;
  const std::string link = test_dvrctl(sock, "link", &status);
  ASSERT_EQ(status, 0) << link;
  const std::vector<uint8_t> q = last_request(link);
  ASSERT_EQ(q.size(), 28u) << link;
  EXPECT_EQ(q[0], 8);
  EXPECT_EQ(q[1], 0);
  uint32_t sum = 0;
  for (size_t i = 0; i < q.size(); i += 2) sum += static_cast<uint32_t>(q[i] << 8 | q[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu) << "the checksum is right";
  const uint32_t id = static_cast<uint32_t>(rec.pid()) & 0xFFFF;
  EXPECT_EQ(q[4] | q[5] << 8, static_cast<int>(id)) << link;
  EXPECT_EQ(q[6], 0x0F);
  EXPECT_EQ(q[7], 0x00);
  EXPECT_EQ(std::vector<uint8_t>(q.begin() + 8, q.end()), std::vector<uint8_t>(20, 0));

  // Cable out: the same row again fails, not before its time-out.
  test_dvrctl(sock, "link down", &status);
  ASSERT_EQ(status, 0);
  const double before = rec.board_clock();
  test_press_logged(rec, sb, sock, kPanelEnter);
  ASSERT_TRUE(rec.wait_for_output(kFailDiagNet, 120)) << rec.output();
  EXPECT_GE(rec.board_clock() - before, kTimeoutS) << rec.starved();
  EXPECT_NE(test_dvrctl(sock, "link", &status).find("icmp sent 2 "), std::string::npos);
}

}  // namespace
