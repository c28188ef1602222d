// The recorder as a whole program across a schedule hour: the board clock
// starts at 10:58:10 with cameras 1-4 scheduled for hour 10 and cameras 5-8
// for hour 11; at 11:00 the encoders switch from the first four to the next
// four in place, once, without being stopped.  Watched through the codec
// report and command log, the microcontroller's frame log (board times), and
// what was recorded: the hours' event lists, the stream file (read by an
// independent reader, its format bits carrying the encoder's configuration
// sequence) and the hours' indexes against the stream's time stamps.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "test_program.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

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

// Lines of an hour's event list: {event, mode, schedule mask, time}.
struct eve_entry_sched {
  char event, mode;
  unsigned sched;
  long time;
};
std::vector<eve_entry_sched> eve_lines_sched(const std::string& host_path, std::string* text) {
  std::vector<eve_entry_sched> v;
  const std::string all = test_sandbox::read_file(host_path);
  *text += all;
  for (const std::string& line : test_lines(all)) {
    eve_entry_sched e{};
    char m[5][5] = {};
    if (std::sscanf(line.c_str(), "%c %c %4[0-9A-F]%4[0-9A-F]%4[0-9A-F]%4[0-9A-F]%4[0-9A-F] %ld", &e.event, &e.mode,
                    m[0], m[1], m[2], m[3], m[4], &e.time) == 8) {
      e.sched = static_cast<unsigned>(std::strtoul(m[1], nullptr, 16));
      v.push_back(e);
    }
  }
  return v;
}

}  // namespace

TEST(DvrcoreSchedule, AtTheHourCamerasOneToFourEndAndFiveToEightBeginWithoutAStop) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_local_zone utc("UTC0");
  test_sandbox sb;
  // Every day kind of cameras 1-4 at hour 10, of cameras 5-8 at hour 11;
  // cameras 1-8 record their audio (the packets then carry the encoder's
  // configuration sequence).
  test_write_settings(sb.root(), [](sysconf_record* c) {
    std::memset(c->m_schedule.sched, 0, sizeof c->m_schedule.sched);
    for (int cam = 0; cam < 8; ++cam) {
      c->m_camera.m_camera_config.cams[cam].audio = 1;
      for (int day = 0; day < 8; ++day) c->m_schedule.sched[cam][day][cam < 4 ? 10 : 11] = 1;
    }
  });
  const time_t start = test_local_time(2024, 3, 13, 10, 58, 10);
  const time_t hour = test_local_time(2024, 3, 13, 11, 0, 0);
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  rec.set_start_time(start);
  // Packet times follow the encoder's time stamps, which the simulated chip
  // makes at its real rate in board time: the board clock must run at the
  // machine's rate too (it falls behind it while the firmware is busy).
  rec.set_time_scale(1);
  ASSERT_TRUE(rec.start(sb.root()));
  // The board's own clock (0 until its control socket answers).
  auto board_now = [&] { return rec.board_clock(); };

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
  // The switch follows the first packets of 11:00, whose times are the
  // encoder's stamps: they may run up to a second ahead of the board clock.
  EXPECT_GE(board_now(), static_cast<double>(hour) - 1.0);

  // The frame rates were changed in place: no stop, no start.
  const std::string cmds = test_dvrctl(sock, "codec-commands", &status);
  EXPECT_EQ(cmds.find("8807 "), std::string::npos) << cmds;
  EXPECT_EQ(cmds.find("8805 "), std::string::npos) << cmds;
  // Once: each in-place change of the rates switches every channel off
  // first, channel 0 with "a803 0000".  Cameras whose window ended must not
  // come back for a moment (a second change) and leave again (a third).
  const std::vector<std::string> cmd_lines = test_lines(cmds);
  EXPECT_EQ(std::count(cmd_lines.begin(), cmd_lines.end(), "a803 0000"), 1) << cmds;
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

  // What was recorded (not under the emulator: the board falls behind eight
  // cameras' recording there).
  if (test_emulated()) return;
  // Half a minute of hour 11, then the pause closes the files.
  while (board_now() < hour + 30) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  test_dvrctl(sock, "post 93", &status);
  EXPECT_EQ(status, 0);
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  std::string times;
  ASSERT_TRUE(test_eventually(
      [&] {
        times = test_python("tests/dvrcore/rec_stream_check.py", {"times", stream});
        return !times.empty() && times.rfind("error", 0) != 0;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(250)))
      << times << rec.output();

  // The event lists: cameras 1-4 leave schedule recording and 5-8 join it
  // at 11:00:00 (within a second).
  std::string eve_text;
  std::vector<eve_entry_sched> eve =
      eve_lines_sched(sb.host(recfx::eve_path("/mnt/hda", static_cast<uint32_t>(hour) - 1)), &eve_text);
  for (const eve_entry_sched& e :
       eve_lines_sched(sb.host(recfx::eve_path("/mnt/hda", static_cast<uint32_t>(hour))), &eve_text))
    eve.push_back(e);
  SCOPED_TRACE("event lists:\n" + eve_text);
  ASSERT_FALSE(eve.empty());
  EXPECT_EQ(eve.front().sched, 0x000Fu);
  EXPECT_LT(eve.front().time, hour);
  auto first_with = [&](uint32_t mask) {
    return std::find_if(eve.begin(), eve.end(), [mask](const eve_entry_sched& e) { return e.sched == mask; });
  };
  const auto ends =
      std::find_if(eve.begin(), eve.end(), [](const eve_entry_sched& e) { return (e.sched & 0x000F) == 0; });
  ASSERT_NE(ends, eve.end());
  EXPECT_NEAR(ends->time, hour, 1);
  const auto at_hour = first_with(0x00F0);
  ASSERT_NE(at_hour, eve.end());
  EXPECT_NEAR(at_hour->time, hour, 1);
  for (auto e = eve.begin(); e != ends; ++e) EXPECT_EQ(e->sched, 0x000Fu) << "before 11:00 only cameras 1-4";
  for (auto e = at_hour; e != eve.end(); ++e) {
    if (e->event == 'E') continue;
    EXPECT_EQ(e->sched, 0x00F0u) << "from 11:00 only cameras 5-8";
  }
  for (auto e = ends; e != eve.end(); ++e)
    EXPECT_EQ(e->sched & 0x000Fu, 0u) << "a camera of the ended window after its end line, at " << e->time - hour;

  // The stream: video and audio of cameras 1-4 up to 11:00, of 5-8 from
  // 11:00, within a second; no other camera.
  const std::vector<std::string> lines = test_lines(times);
  ASSERT_EQ(lines.size(), 16u) << times;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    int ch = -1, n = 0;
    char kind = 0;
    long first = 0, last = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %c %d %ld %ld", &ch, &kind, &n, &first, &last), 5);
    ASSERT_LT(ch, 8);
    EXPECT_TRUE(kind == 'v' || kind == 'a');
    if (ch < 4) {
      EXPECT_LT(first, hour - 10);
      EXPECT_GE(last, hour - 1);
      EXPECT_LE(last, hour + 1);
    } else {
      EXPECT_GE(first, hour - 1);
      EXPECT_LE(first, hour + 1);
      EXPECT_GE(last, hour + 20);
    }
  }

  // The configuration sequence in the packets' format bits (4 | sequence for
  // a camera with audio): one value for cameras 1-4, the next one for 5-8:
  // the change at the hour advanced it once.
  const std::string formats = test_python("tests/dvrcore/rec_stream_check.py", {"formats", stream});
  SCOPED_TRACE("format bits: channel, bits, packets, first and last second:\n" + formats);
  std::map<int, std::vector<int>> runs;  // channel -> bits of its runs, in order
  for (const std::string& line : test_lines(formats)) {
    int ch = -1, bits = -1, n = 0;
    long first = 0, last = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %ld %ld", &ch, &bits, &n, &first, &last), 5) << line;
    runs[ch].push_back(bits);
  }
  ASSERT_EQ(runs.size(), 8u);
  const int before_hour = runs[0].front();
  EXPECT_EQ(before_hour & 4, 4) << "cameras 1-4 record their audio";
  for (int ch = 0; ch < 8; ++ch) {
    SCOPED_TRACE(ch);
    const int want = ch < 4 ? before_hour : 4 | ((before_hour + 1) & 3);
    EXPECT_EQ(runs[ch], std::vector<int>({want}));
  }

  // The indexes: every I-frame's key follows its PTS, for any two of them
  // (the same base for all cameras and both hours) within a millisecond.
  std::ifstream in(stream, std::ios::binary);
  std::vector<std::pair<double, double>> keys;  // {key, PTS} in seconds
  for (uint32_t h : {static_cast<uint32_t>(hour) - 3600, static_cast<uint32_t>(hour)})
    for (const recfx::index_item& it : recfx::read_index(recfx::index_path("/mnt/hda", h))) {
      if (it.channel == recfx::END_CHANNEL) continue;
      uint8_t head[32] = {};
      in.seekg(static_cast<std::streamoff>(it.offset));
      ASSERT_TRUE(in.read(reinterpret_cast<char*>(head), sizeof head)) << it.offset;
      const recfx::header_fields f = recfx::decode_header(head);
      ASSERT_EQ(f.start_code, 0x1E0u + it.channel) << it.offset;
      EXPECT_EQ(f.picture_type, 1) << it.offset;
      keys.push_back({it.sec + it.usec / 1e6, static_cast<double>(f.pts) / 90000.0});
    }
  ASSERT_GT(keys.size(), 20u);
  double worst = 0;
  for (const auto& k : keys) worst = std::max(worst, std::abs((k.first - keys[0].first) - (k.second - keys[0].second)));
  EXPECT_LT(worst, 0.001) << keys.size() << " I-frames";
}
