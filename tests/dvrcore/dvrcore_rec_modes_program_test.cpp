// Record modes of the whole program on the simulated board, driven through
// the control socket: alarm inputs and motion record their cameras until the
// post-event time after the last trigger; the record key's recording
// survives a restart; an alarm and a video loss on a camera with pre-event
// time record the span before them out of the pre-event ring.  Watched
// through the codec report (which encoders run), the stream file's packets,
// the hour's event list and the event log.
#include <unistd.h>

#include <algorithm>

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
#include "sim_media.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char* const kHostOnlyRecModes = "runs in real time with the encoders: the host builds only";
// Tests that judge seconds of the board's clock against commands sent on
// time: a sanitizer build on a shared machine lags by seconds.  The record
// modes' and the pre-event buffer's own tests run in every build.
const char* const kNormalOnly = "judges board seconds: the normal builds only";
#if DVR_TEST_ASAN || DVR_TEST_TSAN
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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
class board_rec_modes {
 public:
  board_rec_modes() : rec_("dvrcore", "dvrcore") {}
  bool start(time_t start) {
    rec_.set_start_time(start);
    rec_.set_time_scale(1);
    return rec_.start(sb.root()) && rec_.wait_for_output("recorder_ready()", 180);
  }
  // The board's wall clock (0 when it cannot be read).
  double now() { return std::atof(ctl("clock").c_str()); }
  void sleep_until(double t) { EXPECT_TRUE(rec_.board_wait_until(t)) << rec_.output(); }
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
  uint32_t encoders() {
    uint32_t mask = 0;
    poll(&mask);
    return mask;
  }
  // What the polls saw, one line per change: for a failure's message.
  std::string history() const {
    std::string out;
    char line[64];
    for (const auto& h : history_) {
      std::snprintf(line, sizeof line, "%.2f %s%04x\n", h.first, h.second == ~0u ? "failed " : "", h.second);
      out += line;
    }
    return out;
  }
  // Sleeps until board time `t`, polling the encoders meanwhile: true once
  // a poll saw exactly `mask` run (a failed answer never shows it).  A slow
  // control socket cannot then miss a short recording between two commands.
  bool sleep_watching(double t, uint32_t mask) {
    bool seen = false;
    while (now() < t) {
      if (!seen && encoders() == mask) seen = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen;
  }
  // True once a poll sees exactly `mask` run within `limit_s` board seconds.
  bool saw_encoders(uint32_t mask, double limit_s) {
    const double limit = now() + limit_s;
    do {
      if (encoders() == mask) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (now() < limit);
    return false;
  }
  // Polls the encoders until `mask` runs (or `limit_s` board seconds pass),
  // seen by every poll for a second: an answer the control socket could not
  // give and a moment the encoders are reported off while they are set up
  // again (two quick polls caught one on a loaded machine while the stream
  // went on) are not taken for a change.  The change happened between the
  // board time read before the last poll that did not see it and the one
  // read after the first poll that did: a slow control socket widens the
  // span, never moves it.  {-1, -1} when it was not seen.
  span wait_encoders(uint32_t mask, double limit_s) {
    const double limit = now() + limit_s;
    double previous = now();
    span seen{-1, -1};
    for (double t = previous; t < limit; t = now()) {
      uint32_t on = 0;
      if (poll(&on)) {
        if (on != mask) {
          seen = span{-1, -1};
          previous = t;
        } else if (seen.before < 0) {
          seen = span{previous, now()};
        } else if (t - seen.after >= 1.0) {
          return seen;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
  }
  test_program& program() { return rec_; }

  test_sandbox sb;

 private:
  // One look at the codec report: false when the control socket gave no
  // answer.  Every change is kept for history().
  bool poll(uint32_t* mask) {
    const std::string report = ctl("codec");
    const bool answered = report.rfind("failed", 0) != 0;
    *mask = test_encoders_on(report);
    const uint32_t seen = answered ? *mask : ~0u;
    if (history_.empty() || history_.back().second != seen) history_.emplace_back(now(), seen);
    return answered;
  }
  test_program rec_;
  std::vector<std::pair<double, uint32_t>> history_;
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

// Camera `cam` (0-based) has 10 s of pre-event time and 5 s of post-event
// time; no other camera records anything or buffers.  Alarm input 1
// triggers camera 1, input 3 no camera (the start-up probe).  With `vloss`
// a video loss of camera `cam` is recorded.
void pre_event_settings(sysconf_record* c, int cam, bool vloss) {
  event_settings(c);
  for (int ch = 0; ch < CONF_CAMS; ++ch) c->m_event.m_event_motion.cams[ch].state = 0;
  c->m_event.m_event_alarm.sensor[0].cams = 0x0001;
  // Quality 2 at rate 2: the simulated chip has that picture ready, so its
  // time stamps run with the board's clock from the start.
  c->m_event.m_event_record.cams[cam] = {2, 2, 2, 1};
  c->m_event.m_event_videoloss.cams[cam].state = vloss;
}

// Sends alarm input 3 (no camera) until the event log shows it: the input
// threads and the recorder are up.
bool probe_inputs(board_rec_modes& b) {
  const std::string log = b.sb.host("/mnt/hda1/log/event_log_qyv.db2");
  auto probed = [&] {
    for (const evelog_entry& e : evelog(log))
      if (e.channel == 3 && e.type == 1) return true;
    return false;
  };
  for (int i = 0; i < 40; ++i) {
    b.send("alarm 0x4");
    if (test_eventually(probed, std::chrono::seconds(5), std::chrono::milliseconds(200))) return true;
  }
  return false;
}

// The time of the first event-log entry of `channel` and `type` (-1 if none
// shows within a minute).
long evelog_time(board_rec_modes& b, unsigned channel, unsigned type) {
  long t = -1;
  test_eventually(
      [&] {
        for (const evelog_entry& e : evelog(b.sb.host("/mnt/hda1/log/event_log_qyv.db2")))
          if (e.channel == channel && e.type == type) {
            t = e.time;
            return true;
          }
        return false;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(200));
  return t;
}

// Video packets of one channel as the independent reader finds them, once
// the stream ends in the end code (empty if it never does).
struct video_packet {
  long sec;
  uint64_t pts;
  int type;
};
std::vector<video_packet> stream_video(board_rec_modes& b, int ch, std::string* times) {
  const std::string stream = b.sb.host("/mnt/hda3/MPEG_STREAM");
  if (!test_eventually(
          [&] {
            *times = test_python("tests/dvrcore/rec_stream_check.py", {"times", stream});
            return !times->empty() && times->rfind("error", 0) != 0;
          },
          std::chrono::seconds(60), std::chrono::milliseconds(250)))
    return {};
  std::vector<video_packet> v;
  for (const std::string& line :
       test_lines(test_python("tests/dvrcore/rec_stream_check.py", {"video", std::to_string(ch), stream}))) {
    video_packet p{};
    unsigned long long pts = 0;
    if (std::sscanf(line.c_str(), "%ld %llu %d", &p.sec, &pts, &p.type) == 3) {
      p.pts = pts;
      v.push_back(p);
    }
  }
  return v;
}

// Every line of every hour's event list on the first disk, in hour order:
// {event letter, mode letter, masks of modes 1 to 5, time}.
struct eve_entry {
  char event, mode;
  unsigned masks[5];
  long time;
};
std::vector<eve_entry> eve_lines(board_rec_modes& b) {
  std::vector<eve_entry> v;
  for (const std::string& n : test_names_ending(b.sb.host("/mnt/hda1"), ".eve"))
    for (const std::string& line : test_lines(test_sandbox::read_file(b.sb.host("/mnt/hda1/" + n)))) {
      eve_entry e{};
      char m[5][5] = {};
      if (std::sscanf(line.c_str(), "%c %c %4[0-9A-F]%4[0-9A-F]%4[0-9A-F]%4[0-9A-F]%4[0-9A-F] %ld", &e.event, &e.mode,
                      m[0], m[1], m[2], m[3], m[4], &e.time) != 8)
        continue;
      for (int i = 0; i < 5; ++i) e.masks[i] = static_cast<unsigned>(std::strtoul(m[i], nullptr, 16));
      v.push_back(e);
    }
  return v;
}

std::string eve_text(const std::vector<eve_entry>& v) {
  std::string out;
  char line[64];
  for (const eve_entry& e : v) {
    std::snprintf(line, sizeof line, "%c %c %04X%04X%04X%04X%04X %ld\n", e.event, e.mode, e.masks[0], e.masks[1],
                  e.masks[2], e.masks[3], e.masks[4], e.time);
    out += line;
  }
  return out;
}

// Checks a camera's recorded span: it begins with a video I-frame stamped
// from `from` to `from` plus one group of pictures (the stream's own: the
// stamps of its first two I-frames), and has no gap of a second or more up
// to the second `until`.  The first I-frame's second.
long check_span_start(const std::vector<video_packet>& v, long from, long until) {
  EXPECT_FALSE(v.empty());
  if (v.empty()) return -1;
  EXPECT_EQ(v.front().type, 1) << "the span begins with an I-frame";
  uint64_t gop = 0;
  for (size_t i = 1; i < v.size() && !gop; ++i)
    if (v[i].type == 1) gop = v[i].pts - v.front().pts;
  EXPECT_GT(gop, 0u);
  const long gop_s = static_cast<long>((gop + 89'999) / 90'000);
  // The event's second in the event log and the one the recorder took may
  // lie a second apart.
  EXPECT_GE(v.front().sec, from - 1);
  EXPECT_LE(v.front().sec, from + gop_s + 1) << "group of pictures " << gop << " ticks";
  std::vector<uint64_t> pts;
  for (const video_packet& p : v)
    if (p.sec <= until) pts.push_back(p.pts);
  std::sort(pts.begin(), pts.end());
  uint64_t widest = 0;
  for (size_t i = 1; i < pts.size(); ++i) widest = std::max(widest, pts[i] - pts[i - 1]);
  EXPECT_LT(widest, 90'000u) << "a gap in the recording";
  return v.front().sec;
}

}  // namespace

// An alarm at T and again at T + 6 s records cameras 1 and 2 until the
// second alarm + 5 + 2 s; motion reported on camera 3 every 2 s for 10 s
// records it until the last report + 7 s.
TEST(DvrcoreRecordModes, AlarmAndMotionRecordUntilThePostTimeAfterTheLastTrigger) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRecModes;
#if DVR_TEST_ASAN || DVR_TEST_TSAN
  // It judges seconds of the board's clock against commands sent on time; a
  // sanitizer build on a shared machine lags by seconds.  The record modes'
  // own tests run in every build.
  GTEST_SKIP() << "judges board seconds: the normal builds only";
#endif
  // The clips of cameras 1-3 at the event rate and quality are made first:
  // a camera whose clip the board has to make starts late.
  std::vector<sim_clip_key> clips;
  for (int ch = 0; ch < 3; ++ch) clips.push_back(sim_clip_key{ch, 0, 2, 4, 0});
  ASSERT_EQ(sim_media_prepare(clips, 3), 3);
  board_rec_modes b;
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
  // The encoders are watched between the commands: on a loaded machine a
  // command can take seconds, and the end of a recording may come before
  // the wait for its end has begun (the end's span then begins at the wait).
  const span a1 = b.send("alarm 0x1");
  bool alarm_on = b.sleep_watching(a1.before + 6, 0x0003);
  const span a2 = b.send("alarm 0x1");
  alarm_on = alarm_on || b.saw_encoders(0x0003, 10);
  ASSERT_TRUE(alarm_on) << b.program().output();
  const span alarm_end = b.wait_encoders(0, 30);
  ASSERT_GE(alarm_end.before, 0) << b.program().output();

  const double m1 = b.now();
  span last{};
  bool motion_on = false;
  for (int i = 0; i < 6; ++i) {
    if (b.sleep_watching(m1 + 2 * i, 0x0004)) motion_on = true;
    last = b.send("motion 0x4");
  }
  motion_on = motion_on || b.saw_encoders(0x0004, 5);
  ASSERT_TRUE(motion_on) << b.program().output();
  const span motion_end = b.wait_encoders(0, 30);
  ASSERT_GE(motion_end.before, 0) << b.program().output();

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
  std::string seen = "motion reports logged at";
  for (long t : motions) seen += " " + std::to_string(t);
  seen += "; the last sent at " + std::to_string(last.before) + "; the encoders:\n" + b.history();
  EXPECT_GE(alarm_end.after, post_end - 1) << alarm_end.after - post_end << "\n" << seen;
  EXPECT_LE(alarm_end.before, post_end + 5) << alarm_end.before - post_end << "\n" << seen;
  EXPECT_GE(motion_end.after, motion_end_lo - 1) << motion_end.after - motion_end_lo << "\n" << seen;
  EXPECT_LE(motion_end.before, motion_end_hi + 5) << motion_end.before - motion_end_hi << "\n" << seen;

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
  // The recorder reads its own second for the post time: on a loaded
  // machine one after the event log's.
  const struct {
    int ch;
    long from, end_lo, end_hi;
  } want[] = {{0, alarms[0], post_end, post_end + 1},
              {1, alarms[0], post_end, post_end + 1},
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
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRecModes;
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
    // The key thread drops a REC press that comes within two board seconds
    // of its start, as it drops one that follows another that soon.
    ASSERT_TRUE(run.board_sleep(3)) << run.output();
    ASSERT_EQ(rec_key(), 0);
    EXPECT_TRUE(test_eventually([&] { return encoders() == 0x003F; }, limit, step)) << run.output();
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0);
    run.stop();
  }
  test_program run("dvrcore", "dvrcore");
  ASSERT_TRUE(run.start(sb.root()));
  ASSERT_TRUE(run.wait_for_output("Safe Shutdown", 120)) << run.output();
  EXPECT_TRUE(test_eventually([&] { return encoders() == 0x003F; }, limit, step)) << run.output();
  ASSERT_TRUE(run.board_sleep(3)) << run.output();
  ASSERT_EQ(rec_key(), 0);
  EXPECT_TRUE(test_eventually([&] { return encoders() == 0; }, limit, step)) << run.output();
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
  EXPECT_FALSE(run.ended()) << run.output();
}

// Camera 1 has 10 s of pre-event time, alarm input 1 is linked to it and
// nothing else records.  An alarm at T records camera 1 from the first
// I-frame of its pre-event span (T - 13 s) to the end of the post-event time
// (T + 7 s), all of it passed through the ring; the pause at T + 10 s closes
// the recording after draining the ring.  The event list's alarm start
// carries that I-frame's time; the video decodes.
TEST(DvrcoreRecordModes, AlarmRecordsThePreEventSpanOutOfTheRing) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRecModes;
  if (kSanitized) GTEST_SKIP() << kNormalOnly;
  board_rec_modes b;
  test_write_settings(b.sb.root(), [](sysconf_record* c) { pre_event_settings(c, 0, false); });
  ASSERT_TRUE(b.start(1'710'000'000)) << b.program().output();
  ASSERT_TRUE(b.program().wait_for_output("Safe Shutdown", 120)) << b.program().output();
  ASSERT_TRUE(probe_inputs(b)) << b.program().output();
  // Camera 1 is encoded for its pre-event span; the ring then fills for
  // more than its window before the alarm.
  const span buffering = b.wait_encoders(0x0001, 60);
  ASSERT_GE(buffering.before, 0) << b.program().output();
  b.sleep_until(buffering.after + 20);
  const span a = b.send("alarm 0x1");
  b.sleep_until(a.before + 10);
  EXPECT_EQ(b.ctl("post 93"), "posted 93\n");
  const long T = evelog_time(b, 1, 1);
  ASSERT_GE(T, 0) << b.program().output();
  EXPECT_TRUE(a.holds(T)) << T - a.before;

  std::string times;
  const std::vector<video_packet> v = stream_video(b, 0, &times);
  ASSERT_EQ(test_lines(times).size(), 1u) << "camera 1 only\n" << times << b.program().output();
  const long first = check_span_start(v, T - 13, T + 7);
  EXPECT_GE(v.back().sec, T + 5) << "recorded to the end of the post-event time";
  EXPECT_LE(v.back().sec, T + 7);

  const std::vector<eve_entry> eve = eve_lines(b);
  const auto start =
      std::find_if(eve.begin(), eve.end(), [](const eve_entry& e) { return e.event == 'S' && e.mode == 'A'; });
  ASSERT_NE(start, eve.end()) << eve_text(eve);
  EXPECT_EQ(start->masks[2], 0x0001u) << eve_text(eve);
  EXPECT_EQ(start->time, first) << eve_text(eve);

  const std::string m4v = b.sb.root() + "/cam1.m4v";
  const std::string got =
      test_python("tests/dvrcore/rec_stream_check.py", {"extract", "0", m4v, b.sb.host("/mnt/hda3/MPEG_STREAM")});
  EXPECT_EQ(got.rfind("pictures ", 0), 0u) << got;
  EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", m4v, "-f", "null", "-"}), 0);
  EXPECT_FALSE(b.program().ended()) << b.program().output();
}

// Camera 2 has 10 s of pre-event time and records its video loss: the loss
// at T writes a video-loss start and end into the event list and keeps the
// camera's pre-event span, from the first I-frame at T - 13 s up to the
// loss; the lost camera is no longer encoded.
TEST(DvrcoreRecordModes, VideoLossKeepsThePreEventSpan) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRecModes;
  if (kSanitized) GTEST_SKIP() << kNormalOnly;
  board_rec_modes b;
  test_write_settings(b.sb.root(), [](sysconf_record* c) { pre_event_settings(c, 1, true); });
  ASSERT_TRUE(b.start(1'710'000'000)) << b.program().output();
  ASSERT_TRUE(b.program().wait_for_output("Safe Shutdown", 120)) << b.program().output();
  ASSERT_TRUE(probe_inputs(b)) << b.program().output();
  const span buffering = b.wait_encoders(0x0002, 60);
  ASSERT_GE(buffering.before, 0) << b.program().output();
  b.sleep_until(buffering.after + 20);
  const span l = b.send("vloss 0x2");
  const long T = evelog_time(b, 2, 0);
  ASSERT_GE(T, 0) << b.program().output();
  EXPECT_TRUE(l.holds(T)) << T - l.before;
  EXPECT_GE(b.wait_encoders(0, 10).before, 0) << "the lost camera is no longer encoded";
  // The span leaves the ring by the pause at the latest.
  b.sleep_until(l.before + 16);
  EXPECT_EQ(b.ctl("post 93"), "posted 93\n");

  std::string times;
  const std::vector<video_packet> v = stream_video(b, 1, &times);
  ASSERT_EQ(test_lines(times).size(), 1u) << "camera 2 only\n" << times << b.program().output();
  const long first = check_span_start(v, T - 13, T);
  EXPECT_GE(v.back().sec, T - 1) << "kept up to the loss";
  EXPECT_LE(v.back().sec, T + 1) << "nothing recorded after the loss";

  const std::vector<eve_entry> eve = eve_lines(b);
  const auto start = std::find_if(eve.begin(), eve.end(), [](const eve_entry& e) {
    return e.event == 'S' && e.mode == 'V' && e.masks[4] == 0x0002;
  });
  ASSERT_NE(start, eve.end()) << eve_text(eve);
  EXPECT_EQ(start->time, first) << eve_text(eve);
  const auto end = std::find_if(start + 1, eve.end(), [](const eve_entry& e) { return e.masks[4] == 0; });
  ASSERT_NE(end, eve.end()) << "the video-loss recording ends\n" << eve_text(eve);
  EXPECT_GE(end->time, first) << eve_text(eve);
  EXPECT_LE(end->time, T + 1) << eve_text(eve);
  EXPECT_FALSE(b.program().ended()) << b.program().output();
}
