// A firmware thread the machine does not schedule: the recorder's thread is
// made to sleep 2 s of machine time in its loop (the simulated board's planted
// stall, DVR_SIM_STALL) while sixteen cameras record at the highest rate.
// Under the gated board clock board time waits for it: the chip has no more
// pictures due than without the stall, drops none, and every record the
// driver took is in the stream.  Under the free clock the same stall lets
// board time run on while nobody reads the chip: it drops pictures (so the
// stall bites, and the gated run proves something).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char* const kStall = "rec_main:2000@40";  // 2 s of machine time, 40 board seconds after the start
// The free-clock control stalls longer: on a loaded machine the simulated
// chip itself makes its pictures slowly, and two seconds of them may still
// fit the driver's ring; ten do not.
const char* const kControlStall = "rec_main:10000@40";
const char* const kStallTrace = "simulated board: planted stall: thread rec_main";

struct recording {
  std::string output;
  unsigned long long dropped = ~0ull;  // pictures or blocks the chip dropped
  std::string tapped;                  // rec_stream_check.py tap: the driver's records against the stream
};

unsigned long long codec_value(const std::string& codec, const std::string& name) {
  for (const std::string& l : test_lines(codec))
    if (l.rfind(name + " ", 0) == 0) return std::strtoull(l.c_str() + name.size() + 1, nullptr, 10);
  return ~0ull;
}

// Records with the planted `stall` on `clock`, until 30 board seconds after
// the stall, and reads what the chip and the stream show.
recording record_with_stall(const std::string& clock, const char* stall) {
  recording r;
  test_sandbox sb;
  // Every camera at every hour, at the highest rate (full D1, the best
  // quality, every picture): two seconds of it are more than the driver's
  // ring and the chip's backlog hold.
  test_write_settings(sb.root(), [](sysconf_record* c) {
    std::memset(c->m_schedule.sched, 1, sizeof c->m_schedule.sched);
    c->m_record.m_record_video.rec_size = 0;
    for (int ch = 0; ch < CONF_CAMS; ++ch) {
      c->m_record.m_record_mode.cams[ch].quality = 0;
      c->m_record.m_record_mode.cams[ch].rate = 0;
    }
  });
  test_program rec("dvrcore", "dvrcore");
  rec.set_board_clock(clock);
  rec.set_stall(stall);
  EXPECT_TRUE(rec.start(sb.root()));
  const std::string sock = sb.root() + "/sim/control.sock";
  int status = -1;
  EXPECT_TRUE(rec.wait_for_output("recorder_ready()", 180)) << rec.output();
  EXPECT_EQ(test_dvrctl(sock, "codec-tap tap.bin", &status).rfind("tap ", 0), 0u);
  EXPECT_TRUE(rec.wait_for_output(kStallTrace, 300)) << rec.output();
  EXPECT_TRUE(rec.board_sleep(30)) << rec.output();
  test_dvrctl(sock, "codec-tap off", &status);
  EXPECT_EQ(status, 0);
  r.dropped = codec_value(test_dvrctl(sock, "codec", &status), "packets_dropped");
  EXPECT_EQ(test_dvrctl(sock, "post 93", &status), "posted 93\n");
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  EXPECT_TRUE(test_eventually(
      [&] {
        return test_python("tests/dvrcore/rec_stream_check.py", {"walk", stream}).rfind("packets ", 0) == 0;
      },
      std::chrono::seconds(120), std::chrono::milliseconds(250)))
      << rec.output();
  rec.stop();
  r.output = rec.output();
  r.tapped =
      test_lines(test_python("tests/dvrcore/rec_stream_check.py", {"tap", sb.root() + "/tap.bin", stream})).at(0);
  return r;
}

}  // namespace

TEST(DvrcoreStarvedFirmware, ARecorderStalledTwoSecondsLosesNoBoardTime) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records sixteen cameras: the host builds only";
  const recording gated = record_with_stall("gated", kStall);
  EXPECT_NE(gated.output.find(kStallTrace), std::string::npos);
  EXPECT_EQ(gated.dropped, 0u) << "the chip dropped pictures while the recorder was stalled";
  EXPECT_EQ(gated.tapped.rfind("match ", 0), 0u) << gated.tapped;

  // The same stall under the free clock: pictures are lost.  In the
  // address-checked build the simulated chip makes its pictures too slowly for
  // two seconds of them to outrun the driver's ring reliably: the control run
  // is left to the optimised build there.
#if DVR_TEST_ASAN
  return;
#endif
  const recording free = record_with_stall("free", kControlStall);
  EXPECT_NE(free.output.find(kStallTrace), std::string::npos);
  EXPECT_GT(free.dropped, 0u) << "the planted stall lost nothing under the free clock";
  EXPECT_NE(free.dropped, ~0ull);
}
