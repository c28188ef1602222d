// Schedule windows and the time-code check on the test thread: the time
// code as a table of packets on a manual fake clock, the day kinds and
// hours of the schedule (cross-checked with python's datetime in a pinned
// zone), a two-hour schedule followed through its window edges, and which
// channels the windows' messages end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "rec_avwriter_testing.h"
#include "rec_codec_fixture.h"
#include "rec_encoder.h"
#include "rec_mode.h"
#include "rec_sched.h"
#include "rec_sched_testing.h"
#include "sim_codec.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr uint64_t kWrap = 1ull << 33;
constexpr uint64_t kTicks = 90000;  // one second

// ---- time code -------------------------------------------------------------------

struct tc_row {
  const char* name;
  int64_t advance_us;  // wall clock moved first
  bool reset;          // reset_rec_time first
  uint64_t pts;
  int64_t sec;  // expected, relative to the start second; kWall: the wall clock
  int32_t usec;
  const char* line;  // expected output: "RESET 140", "ERROR" or ""
};
constexpr int64_t kWall = INT64_MIN;

TEST(TimeCode, PacketTimesFollowTheStampAndRebaseOnWrapsAndJumps) {
  test_sandbox sb;
  constexpr time_t kT0 = 1'700'000'000;
  plat_fake_clock& clock = sb.fake_clock(kT0, plat_fake_clock::mode::manual);
  rec_sched_test_reset();
  const uint64_t b = 1'000'000'000;  // beyond the first three hours
  const tc_row rows[] = {
      // First packet: the base, the wall clock.
      {"first stamp takes the base", 500'000, false, b, kWall, 0, "RESET 140"},
      {"ten seconds on", 0, false, b + 10 * kTicks, 10, 500'000, ""},
      {"89,999 ticks add 999,988 us, carried", 0, false, b + 89'999, 1, 499'988, ""},
      {"half a second back", 0, false, b - 45'000, 0, 0, ""},
      {"a tick more back borrows a second", 0, false, b - 45'001, -1, 999'989, ""},
      {"two hours from the last packet is no jump", 0, false, b + 7199 * kTicks, 7199, 500'000, ""},
      {"two hours and a second back is a jump", 0, false, b - 2 * kTicks, kWall, 0, "ERROR"},
      {"the next packet takes a new base", 0, false, b + 5 * kTicks, kWall, 0, "RESET 140"},
      // A base late in the stamp's range; the stamp wraps: new base.
      {"base in the last hour", 0, true, kWrap - 2 * kTicks, kWall, 0, "RESET 140"},
      {"after the wrap: a new base", 0, false, kTicks / 2, kWall, 0, "RESET 153"},
      {"then forward from it", 0, false, kTicks / 2 + 3 * kTicks, 3, 500'000, ""},
      // A base just after a wrap; a late packet of before the wrap lies
      // before it.
      {"base just after a wrap", 0, true, kTicks, kWall, 0, "RESET 140"},
      {"a stamp before the wrap lies before the base", 0, false, kWrap - kTicks, -2, 500'000, ""},
      // More than ten hours after a base in the first hour: new base.
      {"ten hours and a second later, first hour again", 36'001'000'000, false, 2 * kTicks, kWall, 0, "RESET 166"},
      // A microsecond sum of exactly one second.
      {"base at .500012", 12, true, b, kWall, 0, "RESET 140"},
      {"44,999 ticks make exactly one second", 0, false, b + 44'999, 1, 0, ""},
  };
  int64_t base_sec = 0;
  for (const tc_row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.advance_us) clock.advance_us(static_cast<uint64_t>(r.advance_us));
    if (r.reset) reset_rec_time();
    struct timeval now;
    plat_gettimeofday(&now);
    testing::internal::CaptureStdout();
    int32_t sec = 0, usec = 0;
    chk_rec_time_code(r.pts, &sec, &usec);
    const std::string out = testing::internal::GetCapturedStdout();
    if (r.sec == kWall) {
      EXPECT_EQ(sec, now.tv_sec);
      EXPECT_EQ(usec, now.tv_usec);
    } else {
      EXPECT_EQ(sec, base_sec + r.sec);
      EXPECT_EQ(usec, r.usec);
    }
    EXPECT_GE(usec, 0);
    EXPECT_LT(usec, 1'000'000);
    const std::string line = r.line;
    if (line.empty()) {
      EXPECT_EQ(out, "");
    } else if (line == "ERROR") {
      EXPECT_EQ(out.rfind("######## ERROR TIME CODE : pts(0x", 0), 0u) << out;
    } else {
      EXPECT_EQ(out, "###################################### RESET REC TIME [" + line.substr(6) + "] ########\n");
    }
    if (out.find("RESET") != std::string::npos) base_sec = sec;
  }
}

// ---- schedule --------------------------------------------------------------------------

// A zone an hour east of UTC without summer time, so that local hours and
// UTC hours differ.
constexpr const char* kZone = "CET-1";

time_t local(int y, int mo, int d, int h, int mi, int s) { return test_local_time(y, mo, d, h, mi, s); }

class rec_sched_test : public rec_codec_test {
 protected:
  void SetUp() override {
    rec_codec_test::SetUp();
    zone_.set(kZone);
    writer_set_sink(mode_sink);
    modes().clear();
    schedule_conf* s = getconf_schedule_ptr();
    std::memset(s, 0, sizeof *s);
  }
  void TearDown() override {
    writer_set_sink(nullptr);
    rec_codec_test::TearDown();
  }

  // The windows calc_sched_window posted (the last of them; freed).
  static std::vector<sched_window> posted() {
    std::vector<sched_window> last;
    dvr_message m;
    while (msg_take(&m, 0) == 0) {
      if (m.id != msg_tmr_sched_rec_start) continue;
      const sched_window* w = reinterpret_cast<const sched_window*>(m.p1);
      last.assign(w, w + SCHED_WINDOWS);
      sched_window_free(m.p1);
    }
    return last;
  }
  // Computes the windows and hands them to the schedule check as the
  // recorder thread does; the windows of channel `ch`.
  static sched_window windows(time_t t, int next, int ch) {
    calc_sched_window(static_cast<int32_t>(t), next);
    dvr_message m = {};
    sched_window w = {0, -2, -2};
    while (msg_take(&m, 0) == 0) {
      if (m.id != msg_tmr_sched_rec_start) continue;
      w = reinterpret_cast<const sched_window*>(m.p1)[ch];
      do_sched_chk(&m, 1);
      sched_window_free(m.p1);
    }
    return w;
  }

  struct mode_msg {
    uintptr_t type, mode;
    uint32_t mask2;
  };
  static std::vector<mode_msg>& modes() {
    static std::vector<mode_msg> v;
    return v;
  }
  static void mode_sink(const dvr_message* m) {
    if (m->id == WR_MSG_MODE_ON || m->id == WR_MSG_MODE_OFF) {
      modes().push_back({m->id, m->p1, reinterpret_cast<const rec_mode_snapshot*>(m->p2)->mask[CUR_REC_TIMER]});
      rec_mode_snapshot_free(m->p2);
    }
  }

  test_local_zone zone_{kZone};
};

// Day kinds and hours: weekday and hour in local time, cross-checked with
// python's datetime in the same zone; holidays by date and by the week of
// the month (days 29-31 are week 4).
TEST_F(rec_sched_test, SlotsAreLocalWeekdaysAndHoursOrTheHolidayRow) {
  DVR_REQUIRE_HOST_TOOL("python3");
  schedule_conf* s = getconf_schedule_ptr();
  s->holiday_date[2][12] = 1;    // 13 March
  s->holiday_week[2][4][0] = 1;  // the fifth-week Sunday of March
  s->holiday_week[4][0][1] = 1;  // the first Monday of May
  struct row {
    time_t t;
    bool holiday;
  };
  const row rows[] = {
      {local(2024, 3, 12, 23, 59, 59), false},  // Tuesday, before the holiday
      {local(2024, 3, 13, 0, 0, 0), true},      // Wednesday 13 March
      {local(2024, 3, 13, 23, 30, 0), true},   {local(2024, 3, 14, 0, 0, 0), false},
      {local(2024, 3, 24, 10, 0, 0), false},  // Sunday, week 3
      {local(2024, 3, 31, 10, 0, 0), true},   // Sunday the 31st: week 4
      {local(2024, 3, 29, 10, 0, 0), false},  // Friday, week 4, not marked
      {local(2024, 5, 6, 9, 0, 0), true},     // first Monday of May
      {local(2024, 5, 13, 9, 0, 0), false},   // second Monday
      {local(2024, 12, 31, 23, 0, 0), false},
  };
  std::string times;
  for (const row& r : rows) times += std::to_string(r.t) + " ";
  // Weekday with Sunday 0 and the hour, from python in the same zone.
  std::string py;
  ASSERT_EQ(test_run({"python3", "-c",
                      "import os, sys, time\n"
                      "os.environ['TZ'] = sys.argv[1]; time.tzset()\n"
                      "from datetime import datetime\n"
                      "for t in sys.argv[2].split():\n"
                      "    d = datetime.fromtimestamp(int(t))\n"
                      "    print((d.weekday() + 1) % 7, d.hour)\n",
                      kZone, times},
                     &py),
            0);
  const std::vector<std::string> want = test_lines(py);
  ASSERT_EQ(want.size(), std::size(rows)) << py;
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::to_string(rows[i].t));
    int day = -1, hour = -1;
    sched_slot_of(rows[i].t, &day, &hour);
    int wday = -1, h = -1;
    ASSERT_EQ(std::sscanf(want[i].c_str(), "%d %d", &wday, &h), 2);
    EXPECT_EQ(hour, h);
    EXPECT_EQ(day, rows[i].holiday ? 7 : wday);
  }

  // A holiday records by the holiday row at every hour.
  s->sched[0][7][10] = 1;
  s->sched[0][3][10] = 0;  // Wednesday
  const time_t holiday_10 = local(2024, 3, 13, 10, 20, 0);
  sched_window w = windows(holiday_10, 0, 0);
  EXPECT_EQ(w.start, 0);
  EXPECT_EQ(w.end, local(2024, 3, 13, 11, 0, 0));
  EXPECT_EQ(getstat_sched_mode_ptr()[0].load(), 1);
  s->holiday_date[2][12] = 0;
  w = windows(holiday_10, 0, 0);
  EXPECT_EQ(w.start, -1);
  EXPECT_EQ(getstat_sched_mode_ptr()[0].load(), 0);
}

// Camera 1 records by schedule from 10:00 to 12:00 on Wednesdays; the
// hourly timer computes the coming hour's windows three seconds before it;
// packets at the edges start and stop the recording; a full disk holds the
// evaluation back.
TEST_F(rec_sched_test, TwoHoursOfScheduleStartAndEndAtTheFirstPacketsOfTheirEdges) {
  schedule_conf* s = getconf_schedule_ptr();
  s->sched[0][3][10] = 1;
  s->sched[0][3][11] = 3;  // continuous and events
  s->sched[1][3][10] = 2;  // camera 2: events only
  auto at = [](int h, int m, int sec) { return static_cast<int32_t>(local(2024, 3, 13, h, m, sec)); };

  // 09:59:57: the windows of 10:00.
  sched_window w = windows(at(9, 59, 57) + 10, 1, 0);
  EXPECT_EQ(w.start, at(10, 0, 0));
  EXPECT_EQ(w.end, at(11, 0, 0));
  EXPECT_EQ(get_sched_time(), at(10, 0, 0));
  EXPECT_EQ(getstat_sched_mode_ptr()[0].load(), 1);
  EXPECT_EQ(getstat_sched_mode_ptr()[1].load(), 2);
  EXPECT_EQ(sched_eval(at(9, 59, 59)), -1);
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0u);

  // The first packet of 10:00 while the disk is full: nothing; once it is
  // no longer full the same time starts the recording.
  setstat_hdd_full(1);
  EXPECT_EQ(sched_eval(at(10, 0, 0)), -1);
  EXPECT_EQ(get_sched_time(), at(10, 0, 0)) << "the edge stays pending";
  setstat_hdd_full(0);
  chip_->clear_logs();
  EXPECT_EQ(sched_eval(at(10, 0, 0)), 0);
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0x0001u);
  EXPECT_TRUE(chip_->encoding());
  EXPECT_EQ(get_sched_time(), at(11, 0, 0));
  EXPECT_EQ(getstat_rec_state_ptr()[0].load(), 0x0202);

  // 10:59:57: the window of 11:00 runs on from now to 12:00.
  w = windows(at(10, 59, 57) + 10, 1, 0);
  EXPECT_EQ(w.start, 0);
  EXPECT_EQ(w.end, at(12, 0, 0));
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0x0001u);
  chip_->clear_logs();
  EXPECT_EQ(sched_eval(at(11, 0, 0)), 0);
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0x0001u);
  EXPECT_EQ(get_sched_time(), at(12, 0, 0));
  EXPECT_EQ(sim_codec_command_lines(chip_->commands()), "") << "the encoders go on across the hour";

  // 11:59:57: hour 12 is off, the hour before on: keep recording until 12:00.
  w = windows(at(11, 59, 57) + 10, 1, 0);
  EXPECT_EQ(w.start, 0);
  EXPECT_EQ(w.end, at(12, 0, 0));
  EXPECT_EQ(sched_eval(at(11, 59, 59)), 0);
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0x0001u);
  EXPECT_EQ(sched_eval(at(12, 0, 0)), 0);
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0u);
  EXPECT_FALSE(chip_->encoding());
  EXPECT_EQ(get_sched_time(), -1);
  EXPECT_EQ(sched_eval(at(12, 0, 1)), -1);
  EXPECT_EQ(getstat_rec_state_ptr()[0].load(), 0);

  // One mode-on at 10:00 and one mode-off at 12:00 reached the recording road.
  ASSERT_EQ(modes().size(), 2u);
  EXPECT_EQ(modes()[0].type, WR_MSG_MODE_ON);
  EXPECT_EQ(modes()[0].mode, 2u);
  EXPECT_EQ(modes()[0].mask2, 0x0001u);
  EXPECT_EQ(modes()[1].type, WR_MSG_MODE_OFF);
  EXPECT_EQ(modes()[1].mask2, 0u);
}

// Cameras 1-2 record until 11:00, cameras 3-4 from 11:00.  The packets of
// the cameras arrive a second or two out of order, and the hour clock's
// windows may arrive after the edge: a lagging camera's 10:59:59 must not
// bring 1-2 back once 11:00 has ended their window; the clock set back by
// half an hour does.
TEST_F(rec_sched_test, ALaggingCameraDoesNotReopenAnEndedWindow) {
  schedule_conf* s = getconf_schedule_ptr();
  for (int ch = 0; ch < 2; ++ch) s->sched[ch][3][10] = 1;
  for (int ch = 2; ch < 4; ++ch) s->sched[ch][3][11] = 1;
  auto at = [](int h, int m, int sec) { return static_cast<int32_t>(local(2024, 3, 13, h, m, sec)); };

  windows(at(10, 30, 0), 0, 0);
  EXPECT_EQ(sched_eval(at(10, 30, 0)), 0);
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0x0003u);

  windows(at(10, 59, 50) + 10, 1, 0);
  EXPECT_EQ(sched_eval(at(10, 59, 59)), 0);
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0x0003u);
  EXPECT_EQ(sched_eval(at(11, 0, 0)), 0);
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0x000Cu);

  struct step {
    int32_t t;
    bool table_again;  // the hour clock's windows arrive (late) before t
  };
  const step steps[] = {
      {at(10, 59, 59), false}, {at(10, 59, 59), true}, {at(11, 0, 1), false},
      {at(10, 59, 58), true},  {at(11, 0, 2), false},
  };
  for (const step& st : steps) {
    if (st.table_again) windows(at(10, 59, 50) + 10, 1, 0);
    sched_eval(st.t);
    EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0x000Cu) << "at " << st.t - at(11, 0, 0) << " s, table " << st.table_again;
  }
  const size_t changes = modes().size();

  // The clock set back to 10:30: the windows of that hour apply again.
  windows(at(10, 30, 0), 0, 0);
  EXPECT_EQ(sched_eval(at(10, 30, 0)), 0);
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0x0003u);
  EXPECT_GT(modes().size(), changes);
}

// The windows' message and the other messages of the schedule check only
// ever take channels out of schedule recording.
TEST_F(rec_sched_test, TheScheduleCheckOnlyEndsScheduleRecording) {
  sched_window none[SCHED_WINDOWS], one[SCHED_WINDOWS];
  for (int i = 0; i < SCHED_WINDOWS; ++i) {
    none[i] = {static_cast<uint32_t>(i), -1, -1};
    one[i] = none[i];
  }
  one[0] = {0, 0, 2'000'000'000};
  struct row {
    const char* name;
    uint32_t id;
    uintptr_t p1;            // for 65: the windows
    uint32_t before, after;  // mode 2
    int changed;
    int32_t sched_time;
    int rate_ch2;  // record rate of camera 2
  };
  const row rows[] = {
      {"no window anywhere ends every channel", msg_tmr_sched_rec_start, reinterpret_cast<uintptr_t>(none), 0x0003, 0,
       1, -1, 4},
      {"a window somewhere: removal waits for the packets", msg_tmr_sched_rec_start, reinterpret_cast<uintptr_t>(one),
       0x0003, 0x0003, 0, 0, 4},
      {"no table: the windows taken last", msg_tmr_sched_rec_start, 0, 0x0003, 0x0003, 0, 0, 4},
      {"video lost on camera 2", msg_evt_video_loss, 0x0002, 0x0003, 0x0001, 1, 0, 4},
      {"video loss elsewhere", msg_evt_video_loss, 0x0010, 0x0003, 0x0003, 0, 0, 4},
      {"camera 2's recording switched off", msg_menu_update, 3, 0x0003, 0x0001, 1, 0, 6},
      {"settings that allow more add nothing", msg_menu_update, 1, 0x0001, 0x0001, 0, 0, 4},
      {"nothing in schedule recording", msg_evt_video_loss, 0x0002, 0, 0, 0, 0, 4},
      {"another message", msg_evt_alarm_in, 0x0001, 0x0003, 0x0003, 0, -7, 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    getconf_record_ptr()->m_record_mode.cams[1].rate = r.rate_ch2;
    set_sched_time(-7);
    rec_mode_set(CUR_REC_TIMER, r.before);
    modes().clear();
    const dvr_message m = {r.id, r.p1, 0, 0};
    EXPECT_EQ(do_sched_chk(&m, 0), r.changed);
    EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), r.after);
    EXPECT_EQ(get_sched_time(), r.sched_time);
    ASSERT_EQ(modes().size(), r.changed ? 1u : 0u);
    if (r.changed) {
      EXPECT_EQ(modes()[0].type, WR_MSG_MODE_OFF);
      EXPECT_EQ(modes()[0].mask2, r.after);
    }
  }
  EXPECT_FALSE(chip_->encoding()) << "not applied: no reconfiguration";
}

}  // namespace
