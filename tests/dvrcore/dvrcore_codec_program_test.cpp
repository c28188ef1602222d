// The recorder as a whole program on the simulated board: at start it boots
// the codec chip with the sandbox's boot image, sets the encoders up from the
// configuration and reads encoder records.
// Watched through the board's control socket and the driver's kernel log.
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "plat_cmd.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// The number after "<name> " in the control socket's codec report.
long long field(const std::string& report, const std::string& name) {
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + " ", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  return -1;
}

std::string golden_startup() {
  std::istringstream in(
      test_sandbox::read_file(std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/hal/golden/at2041_startup.txt"));
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out += line + "\n";
  return out;
}

}  // namespace

TEST(DvrcoreCodecProgram, BootsTheCodecAndReadsEncoderRecords) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  test_write_record_schedule(sb.root(), 1);  // every camera records at every hour
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb.root()));

  // The codec boots after the microcontroller's initial configuration
  // (about 12 board seconds of pauses); then records flow.
  std::string report;
  test_guard give_up{std::chrono::seconds(150)};
  while (!give_up.expired()) {
    ASSERT_FALSE(rec.ended()) << "dvrcore ended:\n" << rec.output();
    int status;
    report = test_dvrctl(sock, "codec", &status);
    if (status == 0 && field(report, "records_taken") > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_GT(field(report, "records_taken"), 0) << report << rec.output();
  EXPECT_EQ(field(report, "booted"), 1) << report;
  EXPECT_NE(report.find("boot_error -\n"), std::string::npos) << report;
  EXPECT_EQ(field(report, "boot_refused"), 0) << report;
  EXPECT_EQ(field(report, "encoding"), 1) << report;
  // By that schedule and the factory record settings every camera records in
  // CIF at rate index 2 and quality 2: sixteen cameras share the multiplexer, a quarter of the full
  // rate each, and the chip encodes every picture it gets (interval 1) at the
  // rate value 48 (NTSC).
  EXPECT_EQ(field(report, "size_class"), 2) << report;
  for (int ch = 0; ch < 16; ++ch)
    EXPECT_NE(report.find("channel " + std::to_string(ch) + " on 1 interval 1 input_div 4 quality 2 rate 48\n"),
              std::string::npos)
        << report;

  // The start-up sequence came first.
  int status;
  const std::string cmds = test_dvrctl(sock, "codec-commands", &status);
  EXPECT_EQ(status, 0);
  const std::string startup = golden_startup();
  EXPECT_EQ(cmds.substr(0, startup.size()), startup) << cmds;
  ASSERT_TRUE(rec.wait_for_output("recorder_ready()", 60)) << rec.output();

  // The tap writes the records the driver takes into a file of the sandbox:
  // whole records, each its 8-byte prefix and 32 x size bytes, packets of
  // every camera beginning with their start code.
  EXPECT_EQ(test_dvrctl(sock, "codec-tap tap.bin", &status).rfind("tap " + sb.root() + "/tap.bin", 0), 0u);
  EXPECT_EQ(status, 0);
  const long long taken = field(test_dvrctl(sock, "codec", &status), "records_taken");
  test_guard tap_until{std::chrono::seconds(60)};
  while (field(test_dvrctl(sock, "codec", &status), "records_taken") < taken + 100 && !tap_until.expired())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  test_dvrctl(sock, "codec-tap off", &status);
  EXPECT_EQ(status, 0);
  const char* check = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0; recs = 0; chans = set(); start = True
while pos < len(data):
    p0, size, p2, p3 = struct.unpack_from('<HHHH', data, pos)
    body = data[pos + 8: pos + 8 + 32 * size]
    assert len(body) == 32 * size and p3 == 0
    if start and recs > 0:
        assert body[0:2] == b'\x00\x00' and body[3] == 1 and body[2] in (0xE0 + (p0 >> 4 & 15), 0xC0 + (p0 >> 4 & 15))
        chans.add(p0 >> 4 & 15)
    start = bool(p0 & 0x800)
    pos += 8 + 32 * size; recs += 1
print(recs >= 100, len(chans))
)";
  std::string out;
  ASSERT_EQ(test_run({"python3", "-c", check, sb.root() + "/tap.bin"}, &out), 0) << out;
  EXPECT_EQ(out, "True 16\n");
  rec.stop();

  const std::string klog = test_sandbox::read_file(sb.host("/sim/kernel.log"));
  EXPECT_NE(klog.find(" reset ok"), std::string::npos) << klog;
  EXPECT_EQ(klog.find("Ready Error"), std::string::npos) << klog;
  EXPECT_EQ(rec.output().find("codec boot failed"), std::string::npos) << rec.output();
}
