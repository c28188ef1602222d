// The road of an alarm input through the whole program on the simulated
// board: an alarm raised on the control socket lights the alarm indicator,
// switches its alarm output and the beeper on for their configured time,
// shows its camera on the event screen for the event time, is written to the
// event log, and the live layout comes back.  Judged by the board's own
// clock in the microcontroller frame log and the commdev log, and by the
// independent log reader.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// One line of the frame or commdev log: running number, board time, what.
struct log_line_event {
  unsigned long long seq = 0;
  double time = 0;
  std::string what;  // "frame <hex>", "reset <kind>", "<output> <value>"
};

std::vector<log_line_event> parse_log_event(const std::string& text) {
  std::vector<log_line_event> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line == "ok") continue;
    std::istringstream w(line);
    log_line_event l;
    std::string kind, a, b;
    w >> l.seq >> l.time >> kind >> a >> b;
    if (kind == "frame")
      l.what = "frame " + b;  // "frame <len> <hex>"
    else
      l.what = kind + " " + a;
    out.push_back(l);
  }
  return out;
}

bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// Alarm input 2 (index 1) triggers camera 5 and drives alarm output 1 and the
// beeper for 5 s (code 2); the event screen lasts 3 s (code 1).  Nothing
// else raises an event.
void alarm_settings(sysconf_record* c) {
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    c->m_camera.m_camera_config.cams[ch].video = 1;
    c->m_event.m_event_motion.cams[ch].state = 0;
    c->m_event.m_event_videoloss.cams[ch].state = 0;
    c->m_event.m_event_alarm.sensor[ch].state = 0;
  }
  alarm_sensor& s = c->m_event.m_event_alarm.sensor[1];
  s.state = 1;
  s.cams = 1u << 4;
  s.alarm_out = 0x11;
  s.beep_out = 2;
  c->m_monitoring.eve_dur = 1;
  c->m_monitoring.only_one_channel = 0;
}

class alarm_road : public ::testing::Test {
 protected:
  std::string ctl(const std::string& args) {
    int status = -1;
    const std::string out = test_dvrctl(sb_.root() + "/sim/control.sock", args, &status);
    return status == 0 ? out : "failed: " + out;
  }
  // Polls the log of `what` ("frames" or "commdev") until `done` holds for
  // it (or a minute passes); the last log read.
  template <class F>
  std::vector<log_line_event> wait_log(const std::string& what, F done) {
    std::vector<log_line_event> log;
    test_eventually(
        [&] {
          log = parse_log_event(ctl(what));
          return done(log);
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100));
    return log;
  }
  test_sandbox sb_{true};
};

// First entry after `seq` whose text begins with `prefix`, or null.
const log_line_event* find_after_event(const std::vector<log_line_event>& log, unsigned long long seq,
                                       const std::string& prefix) {
  for (const log_line_event& l : log)
    if (l.seq > seq && starts_with(l.what, prefix)) return &l;
  return nullptr;
}

TEST_F(alarm_road, AlarmInputDrivesOutputBeeperEventScreenAndLog) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "judges seconds of the board's clock in real time: the host builds only";
  test_write_settings(sb_.root(), alarm_settings);
  test_program rec("dvrcore", "dvrcore");
  // Real time: the durations are judged on the board's clock, and a loaded
  // machine's lag then costs board time one to one, not tenfold.
  rec.set_time_scale(1);
  ASSERT_TRUE(rec.start(sb_.root()));
  // The input threads read from the end of start-up on.
  ASSERT_TRUE(rec.wait_for_output("Micom Init OK", 240)) << rec.output();

  // The live layout of the first screen: the last split frame so far.
  const std::vector<log_line_event> before = parse_log_event(ctl("frames"));
  ASSERT_FALSE(before.empty());
  std::string layout;
  for (const log_line_event& l : before)
    if (starts_with(l.what, "frame 21")) layout = l.what;
  ASSERT_FALSE(layout.empty()) << ctl("frames");
  const unsigned long long frames_from = before.back().seq;
  const std::vector<log_line_event> outs_before = parse_log_event(ctl("commdev"));
  const unsigned long long outs_from = outs_before.empty() ? 0 : outs_before.back().seq;

  ASSERT_EQ(ctl("alarm 0x2").rfind("failed", 0), std::string::npos);

  // Alarm output 1 goes on and, 5 board seconds later, off again.
  const std::vector<log_line_event> frames = wait_log("frames", [&](const std::vector<log_line_event>& log) {
    return find_after_event(log, frames_from, "frame 270000") != nullptr;
  });
  const log_line_event* on = find_after_event(frames, frames_from, "frame 270001");
  const log_line_event* off = find_after_event(frames, frames_from, "frame 270000");
  ASSERT_NE(on, nullptr) << rec.output();
  ASSERT_NE(off, nullptr) << rec.output();
  EXPECT_GE(off->time - on->time, 4.5);
  EXPECT_LE(off->time - on->time, 7.5);  // not the 10 s of the next code
  // The alarm indicator lit with the event, before the output.
  const log_line_event* indicator = find_after_event(frames, frames_from, "frame 2001");
  ASSERT_NE(indicator, nullptr);
  EXPECT_LT(indicator->seq, on->seq);

  // The event screen: a split of the event camera, then after the event
  // time the live layout as it was.
  std::string seen;
  for (const log_line_event& l : frames)
    if (l.seq > frames_from) seen += std::to_string(l.time) + " " + l.what + "\n";
  SCOPED_TRACE(seen);
  const log_line_event* event_split = find_after_event(frames, frames_from, "frame 21");
  ASSERT_NE(event_split, nullptr);
  EXPECT_NE(event_split->what, layout);
  const log_line_event* back = find_after_event(frames, event_split->seq, "frame 21");
  ASSERT_NE(back, nullptr) << "the layout did not come back";
  EXPECT_EQ(back->what, layout);
  EXPECT_GE(back->time - event_split->time, 2.5);
  EXPECT_LE(back->time - event_split->time, 4.9);  // not the 5 s of the next code

  // The beeper for the same 5 s.
  const std::vector<log_line_event> outs = wait_log("commdev", [&](const std::vector<log_line_event>& log) {
    return find_after_event(log, outs_from, "beeper 0") != nullptr;
  });
  const log_line_event* beep_on = find_after_event(outs, outs_from, "beeper 1");
  const log_line_event* beep_off = find_after_event(outs, outs_from, "beeper 0");
  ASSERT_NE(beep_on, nullptr) << rec.output();
  ASSERT_NE(beep_off, nullptr) << rec.output();
  EXPECT_GE(beep_off->time - beep_on->time, 4.5);
  EXPECT_LE(beep_off->time - beep_on->time, 7.5);

  // The event log holds the alarm of input 2 (channel + 1 = 2, type 1) at
  // the board's second of the alarm.
  std::string dump;
  const std::string log = sb_.host("/mnt/hda1/log/event_log_qyv.db2");
  bool logged = test_eventually(
      [&] {
        test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py", log}, &dump);
        for (const std::string& line : test_lines(dump)) {
          unsigned key = 0, channel = 0, type = 0;
          long t = 0;
          if (std::sscanf(line.c_str(), "entry %u %u %u %ld", &key, &channel, &type, &t) == 4 && channel == 2 &&
              type == 1 && t >= static_cast<long>(on->time) - 2 && t <= static_cast<long>(on->time) + 2)
            return true;
        }
        return false;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(200));
  EXPECT_TRUE(logged) << dump;
  EXPECT_FALSE(rec.ended()) << rec.output();
}

}  // namespace
