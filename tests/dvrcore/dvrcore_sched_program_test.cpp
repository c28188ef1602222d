// The recorder as a whole program across a schedule hour: the board clock
// starts at 10:58:10 with cameras 1-4 scheduled for hour 10 and cameras 5-8
// for hour 11; at 11:00 the encoders switch from the first four to the next
// four in place, without being stopped.  Watched through the codec report
// and command log and the microcontroller's frame log (board times).
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

// Board times of the record-path frames (0x42) in the frame log.
std::vector<double> record_path_frames(const std::string& text) {
  std::vector<double> out;
  for (const std::string& line : test_lines(text)) {
    std::istringstream w(line);
    std::string seq, time, kind, len, hex;
    if ((w >> seq >> time >> kind >> len >> hex) && kind == "frame" && hex.compare(0, 2, "42") == 0)
      out.push_back(std::stod(time));
  }
  return out;
}

}  // namespace

TEST(DvrcoreSchedule, AtTheHourCamerasOneToFourEndAndFiveToEightBeginWithoutAStop) {
  test_local_zone utc("UTC0");
  test_sandbox sb;
  test_write_settings(sb.root(), [](sysconf_record* c) {
    std::memset(c->m_schedule.sched, 0, sizeof c->m_schedule.sched);
    for (int day = 0; day < CONF_SCHED_DAYS; ++day)
      for (int ch = 0; ch < 8; ++ch) c->m_schedule.sched[ch][day][ch < 4 ? 10 : 11] = 1;
  });
  const time_t start = test_local_time(2024, 3, 13, 10, 58, 10);
  const time_t hour = test_local_time(2024, 3, 13, 11, 0, 0);
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  rec.set_start_time(start);
  // Packet times follow the encoder's time stamps, which the simulated chip
  // makes in real time: the board clock must run in real time too.
  rec.set_time_scale(1);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(rec.start(sb.root()));
  auto board_now = [&] {
    return start + std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  // Hour 10: cameras 1-4.
  int status = 0;
  uint32_t on = 0;
  while (board_now() < hour - 5) {
    ASSERT_FALSE(rec.ended()) << rec.output();
    on = test_encoders_on(test_dvrctl(sock, "codec", &status));
    if (on == 0x000F) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(on, 0x000Fu) << "cameras 1-4 did not record before 11:00\n" << rec.output();
  test_dvrctl(sock, "codec-commands clear", &status);
  test_dvrctl(sock, "frames clear", &status);

  // Hour 11: cameras 5-8, switched with the first packets of 11:00.
  while (board_now() < hour + 30) {
    ASSERT_FALSE(rec.ended()) << rec.output();
    on = test_encoders_on(test_dvrctl(sock, "codec", &status));
    if (on == 0x00F0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(on, 0x00F0u) << rec.output();
  EXPECT_GE(board_now(), static_cast<double>(hour));

  // The frame rates were changed in place: no stop, no start.
  const std::string cmds = test_dvrctl(sock, "codec-commands", &status);
  EXPECT_EQ(cmds.find("8807 "), std::string::npos) << cmds;
  EXPECT_EQ(cmds.find("8805 "), std::string::npos) << cmds;
  // The change re-routed the multiplexer's record paths at 11:00 (board
  // time; packet times follow the encoder's stamps, which may run a few
  // frames apart from the board clock).
  const std::string frames = test_dvrctl(sock, "frames", &status);
  const std::vector<double> paths = record_path_frames(frames);
  ASSERT_FALSE(paths.empty()) << frames;
  std::string rel;
  for (double p : paths) rel += std::to_string(p - static_cast<double>(hour)) + " ";
  SCOPED_TRACE("record-path frames, seconds after 11:00: " + rel);
  EXPECT_NEAR(paths.front(), static_cast<double>(hour), 1.0);
  EXPECT_FALSE(rec.ended()) << rec.output();
}
