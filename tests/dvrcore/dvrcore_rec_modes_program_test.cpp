// Record modes of the whole program on the simulated board, driven through
// the control socket: alarm inputs and motion record their cameras until the
// post-event time after the last trigger; the record key's recording
// survives a restart.  Watched through the codec report (which encoders
// run), the stream file's packet times and the event log.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char* const kHostOnly = "runs in real time with the encoders: the host builds only";

// Board times before and after a control-socket command: the board took it
// in between, and its threads acted on it within two seconds after.
struct span {
  double before, after;
  bool holds(long second) const { return second >= static_cast<long>(before) && second <= after + 2; }
};

// A program on a sandbox whose board clock runs in real time from `start`
// (packet times follow the simulated encoder's real-time stamps, and the
// post-event ends are checked against them).  Board seconds are read from
// the board's own clock, so a loaded machine only widens the polling margins.
class board {
 public:
  board() : rec_("dvrcore", "dvrcore") {}
  bool start(time_t start) {
    rec_.set_start_time(start);
    rec_.set_time_scale(1);
    return rec_.start(sb.root()) && rec_.wait_for_output("recorder_ready()", 180);
  }
  // The board's wall clock (0 when it cannot be read).
  double now() { return std::atof(ctl("clock").c_str()); }
  void sleep_until(double t) {
    const double left = t - now();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }
  std::string ctl(const std::string& args) {
    int status = -1;
    const std::string out = test_dvrctl(sb.root() + "/sim/control.sock", args, &status);
    return status == 0 ? out : "failed: " + out;
  }
  span send(const std::string& args) {
    span s{now(), 0};
    EXPECT_EQ(ctl(args).rfind("failed", 0), std::string::npos) << args;
    s.after = now();
    return s;
  }
  uint32_t encoders() { return test_encoders_on(ctl("codec")); }
  // Polls the encoders until `mask` runs (or `limit_s` board seconds pass):
  // the board time before the poll that saw it, or -1.
  double wait_encoders(uint32_t mask, double limit_s) {
    const double limit = now() + limit_s;
    for (double t = now(); t < limit; t = now()) {
      if (encoders() == mask) return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  test_program& program() { return rec_; }

  test_sandbox sb;

 private:
  test_program rec_;
};

// Event-log entries {channel + 1, type, time} read with the independent
// reader.
struct evelog_entry {
  unsigned channel, type;
  long time;
};
std::vector<evelog_entry> evelog(const std::string& host_path) {
  std::string out;
  test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py", host_path}, &out);
  std::vector<evelog_entry> v;
  for (const std::string& line : test_lines(out)) {
    unsigned key = 0;
    evelog_entry e{};
    if (std::sscanf(line.c_str(), "entry %u %u %u %ld", &key, &e.channel, &e.type, &e.time) == 4) v.push_back(e);
  }
  return v;
}

// Every camera has video, records events at rate 2 with a post-event time of
// 5 s and no pre-event time; every hour allows events only.  Alarm input 1
// triggers cameras 1 and 2, input 3 no camera; motion detection is on for
// camera 3 only.
void event_settings(sysconf_record* c) {
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    c->m_camera.m_camera_config.cams[ch].video = 1;
    c->m_event.m_event_record.cams[ch] = {0, 2, 0, 1};
    c->m_event.m_event_motion.cams[ch].state = ch == 2;
    c->m_event.m_event_videoloss.cams[ch].state = 0;
    c->m_event.m_event_alarm.sensor[ch].state = 0;
  }
  c->m_event.m_event_alarm.sensor[0].state = 1;
  c->m_event.m_event_alarm.sensor[0].cams = 0x0003;
  c->m_event.m_event_alarm.sensor[2].state = 1;
  c->m_event.m_event_alarm.sensor[2].cams = 0;
  std::memset(c->m_schedule.sched, 2, sizeof c->m_schedule.sched);
}

}  // namespace

// An alarm at T and again at T + 6 s records cameras 1 and 2 until the
// second alarm + 5 + 2 s; motion reported on camera 3 every 2 s for 10 s
// records it until the last report + 7 s.
TEST(DvrcoreRecordModes, AlarmAndMotionRecordUntilThePostTimeAfterTheLastTrigger) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << kHostOnly;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // It judges seconds of the board's clock against commands sent on time; a
  // sanitizer build on a shared machine lags by seconds.  The record modes'
  // own tests run in every build.
  GTEST_SKIP() << "judges board seconds: the normal builds only";
#endif
  board b;
  test_write_settings(b.sb.root(), event_settings);
  ASSERT_TRUE(b.start(1'710'000'000)) << b.program().output();
  // Start-up done: input 3 (linked to no camera) reaches the recorder, which
  // logs it and records nothing.
  ASSERT_TRUE(b.program().wait_for_output("Safe Shutdown", 120)) << b.program().output();
  const std::string log = b.sb.host("/mnt/hda1/log/event_log_qyv.db2");
  auto probed = [&] {
    for (const evelog_entry& e : evelog(log))
      if (e.channel == 3 && e.type == 1) return true;
    return false;
  };
  bool ready = false;
  for (int i = 0; i < 40 && !ready; ++i) {
    b.send("alarm 0x4");
    ready = test_eventually(probed, std::chrono::seconds(5), std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(ready) << b.program().output();
  ASSERT_EQ(b.encoders(), 0u) << "nothing records before an event";

  // Commands are sent on time; what the board made of them is judged by its
  // own seconds (event log, packet times), so a loaded machine only widens
  // the polling margins.
  const span a1 = b.send("alarm 0x1");
  b.sleep_until(a1.before + 6);
  const span a2 = b.send("alarm 0x1");
  ASSERT_GE(b.wait_encoders(0x0003, 10), 0) << b.program().output();
  const double alarm_end = b.wait_encoders(0, 30);
  ASSERT_GE(alarm_end, 0) << b.program().output();

  const double m1 = b.now();
  span last{};
  for (int i = 0; i < 6; ++i) {
    b.sleep_until(m1 + 2 * i);
    last = b.send("motion 0x4");
  }
  ASSERT_GE(b.wait_encoders(0x0004, 5), 0) << b.program().output();
  const double motion_end = b.wait_encoders(0, 30);
  ASSERT_GE(motion_end, 0) << b.program().output();

  // Both alarms are in the event log ("Alarm Detection Sensor[1]") with the
  // board's seconds; so are the motion messages of camera 3 (the input
  // threads hold back reports within 3 s of the last: about every other one
  // of them gets through).
  std::vector<long> alarms, motions;
  for (const evelog_entry& e : evelog(log)) {
    if (e.channel == 1 && e.type == 1) alarms.push_back(e.time);
    if (e.channel == 3 && e.type == 2) motions.push_back(e.time);
  }
  ASSERT_EQ(alarms.size(), 2u);
  EXPECT_TRUE(a1.holds(alarms[0])) << alarms[0] - a1.before;
  EXPECT_TRUE(a2.holds(alarms[1])) << alarms[1] - a2.before;
  ASSERT_GE(motions.size(), 1u);

  // Recording ends with the first packet of the second the post-event time
  // ends in: the second alarm + 5 + 2 s, the last motion that got through +
  // 5 + 2 s (its second is in the event log; whether the last report sent
  // was held back depends on when each one reached the board).
  const long post_end = alarms[1] + 7;
  const long motion_end_lo = motions.back() + 7, motion_end_hi = static_cast<long>(last.after) + 9;
  EXPECT_GE(alarm_end, post_end - 1);
  EXPECT_LE(alarm_end, post_end + 5);
  EXPECT_GE(motion_end, motion_end_lo - 1);
  EXPECT_LE(motion_end, motion_end_hi + 5);

  // The stream holds video of cameras 1 and 2 from the first alarm to the
  // end of its post time, and of camera 3 during its motion.
  std::string times;
  ASSERT_TRUE(test_eventually(
      [&] {
        times = test_python("tests/dvrcore/rec_stream_check.py", {"times", b.sb.host("/mnt/hda3/MPEG_STREAM")});
        return times.rfind("error", 0) != 0;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(250)))
      << times;
  const std::vector<std::string> lines = test_lines(times);
  ASSERT_EQ(lines.size(), 3u) << times;
  const struct {
    int ch;
    long from, end_lo, end_hi;
  } want[] = {{0, alarms[0], post_end, post_end},
              {1, alarms[0], post_end, post_end},
              {2, motions[0], motion_end_lo, motion_end_hi}};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    int ch = -1, n = 0;
    char kind = 0;
    long first = 0, lastp = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %c %d %ld %ld", &ch, &kind, &n, &first, &lastp), 5);
    EXPECT_EQ(ch, want[i].ch);
    EXPECT_EQ(kind, 'v');
    // From the event's second on: the encoders start and the first group
    // of pictures begins within seconds (more on a loaded machine).
    EXPECT_GE(first, want[i].from);
    EXPECT_LE(first, want[i].from + 5);
    EXPECT_LT(lastp, want[i].end_hi) << "nothing recorded from the end on";
    EXPECT_GE(lastp, want[i].end_lo - 2);
  }
  EXPECT_FALSE(b.program().ended()) << b.program().output();
}

// REC records every camera that may record; the recording comes back after a
// restart; a second REC ends it.
TEST(DvrcoreRecordModes, RecordKeyRecordingSurvivesARestart) {
  if (test_emulated()) GTEST_SKIP() << kHostOnly;
  test_sandbox sb;
  test_write_settings(sb.root(), [](sysconf_record* c) {
    event_settings(c);
    for (int ch = 0; ch < CONF_CAMS; ++ch) c->m_record.m_record_mode.cams[ch].rate = ch < 6 ? 3 : 6;
  });
  const std::string marker = sb.host("/root/mark_key_rec");
  const std::string sock = sb.root() + "/sim/control.sock";
  auto encoders = [&] {
    int status = -1;
    return test_encoders_on(test_dvrctl(sock, "codec", &status));
  };
  auto rec_key = [&] {
    int status = -1;
    test_dvrctl(sock, "key 23", &status);
    return status;
  };
  const auto limit = std::chrono::seconds(60);
  const auto step = std::chrono::milliseconds(100);
  {
    test_program run("dvrcore", "dvrcore");
    ASSERT_TRUE(run.start(sb.root()));
    ASSERT_TRUE(run.wait_for_output("Safe Shutdown", 120)) << run.output();
    ASSERT_EQ(rec_key(), 0);
    EXPECT_TRUE(test_eventually([&] { return encoders() == 0x003F; }, limit, step)) << run.output();
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0);
    run.stop();
  }
  test_program run("dvrcore", "dvrcore");
  ASSERT_TRUE(run.start(sb.root()));
  ASSERT_TRUE(run.wait_for_output("Safe Shutdown", 120)) << run.output();
  EXPECT_TRUE(test_eventually([&] { return encoders() == 0x003F; }, limit, step)) << run.output();
  ASSERT_EQ(rec_key(), 0);
  EXPECT_TRUE(test_eventually([&] { return encoders() == 0; }, limit, step)) << run.output();
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
  EXPECT_FALSE(run.ended()) << run.output();
}
