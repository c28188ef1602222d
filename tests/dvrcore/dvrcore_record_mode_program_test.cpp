// The Record Mode screens in the whole recorder, by front-panel keys, with
// every camera recording: camera 2's quality changed on "Record Quality &
// Auto Deletion" changes channel 1's quality step at once; "Half D1" on
// "Record Rate & Video Size" with 16 cameras on warns, and after OK the
// codec runs the Half D1 size class at the raised rates without a restart.
// After each OK the saved text settings differ in exactly the edited keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kTextRecordMode[] = "/mnt/hda1/etc/dvr_conf.txt";

// "KEY   : value" lines of the text settings, by key.
std::map<std::string, std::string> settings_record_mode(const std::string& text) {
  std::map<std::string, std::string> m;
  for (const std::string& line : test_lines(text)) {
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(' ') + 1);
    m[key] = line.substr(colon + 3);
  }
  return m;
}

std::set<std::string> changed(const std::map<std::string, std::string>& a,
                              const std::map<std::string, std::string>& b) {
  std::set<std::string> out;
  for (const auto& kv : b) {
    auto it = a.find(kv.first);
    if (it == a.end() || it->second != kv.second) out.insert(kv.first);
  }
  for (const auto& kv : a)
    if (b.find(kv.first) == b.end()) out.insert(kv.first);
  return out;
}

std::string join(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& k : s) out += k + " ";
  return out;
}

// The codec report's value of `name` ("size_class 2"), or of channel ch's
// `field` ("channel 1 on 1 interval 1 input_div 1 quality 2 rate 300").
int report_value(const std::string& report, const std::string& name) {
  for (const std::string& line : test_lines(report)) {
    std::istringstream w(line);
    std::string k;
    int v = 0;
    if (w >> k >> v && k == name) return v;
  }
  return -1;
}
int channel_value(const std::string& report, int ch, const std::string& field) {
  for (const std::string& line : test_lines(report)) {
    std::istringstream w(line);
    std::string k, f;
    int c = -1, v = 0;
    if (!(w >> k >> c) || k != "channel" || c != ch) continue;
    while (w >> f >> v)
      if (f == field) return v;
  }
  return -1;
}

class record_mode_program : public ::testing::Test {
 protected:
  void start(void (*more)(sysconf_record*) = nullptr) {
    sock_ = sb_.root() + "/sim/control.sock";
    test_write_settings(sb_.root(), [more](sysconf_record* c) {
      c->m_system.m_passwd.passwd_lock = 0;
      std::memset(c->m_schedule.sched, 1, sizeof c->m_schedule.sched);
      for (int i = 0; i < CONF_CAMS; ++i) {
        c->m_camera.m_camera_config.cams[i].video = 1;
        c->m_record.m_record_mode.cams[i].rate = 2;
        c->m_event.m_event_record.cams[i].rate = 2;
      }
      c->m_record.m_record_video.rec_size = 2;
      if (more != nullptr) more(c);
    });
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
  }
  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sock_, line, &status);
  }
  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }
  void presses(const std::vector<int>& codes) {
    for (int c : codes) press(c);
  }
  std::string text() { return test_sandbox::read_file(sb_.host(kTextRecordMode)); }

  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
};

TEST_F(record_mode_program, QualityAndHalfD1ReachTheEncodersAndOnlyTheEditedKeysAreSaved) {
  start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test_eventually([&] { return test_encoders_on(ctl("codec")) == 0xFFFFu; })) << ctl("codec");
  ASSERT_TRUE(test_eventually([&] { return !text().empty(); })) << rec_.output();
  const std::string codec0 = ctl("codec");
  EXPECT_EQ(report_value(codec0, "size_class"), 2) << codec0;
  const int quality0 = channel_value(codec0, 1, "quality");
  const auto text0 = settings_record_mode(text());

  // MENU, ENTER (login), Record Mode (DOWN x3), RIGHT: its first entry;
  // ENTER opens Record Quality & Auto Deletion.
  press(kKeyMenu);
  ASSERT_TRUE(test_wait_menu_window(sock_, 1));
  presses({kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyRight, kKeyEnter});
  // Camera 2 (row 2), Normal: Standard -> High; then UP x3 to the button
  // line's switch, LEFT twice to OK.
  presses({kKeyDown, kKeyDown, kKeyEnter, kKeyUp, kKeyEnter, kKeyUp, kKeyUp, kKeyUp, kKeyLeft, kKeyLeft, kKeyEnter});
  ASSERT_TRUE(test_eventually([&] { return channel_value(ctl("codec"), 1, "quality") != quality0; }))
      << "quality step of channel 1 stayed " << quality0 << "\n"
      << ctl("codec");
  ASSERT_TRUE(test_eventually([&] { return !changed(text0, settings_record_mode(text())).empty(); }));
  const auto text1 = settings_record_mode(text());
  EXPECT_EQ(join(changed(text0, text1)), "REC_QUALITY_01 ");  // keys count cameras from 00

  // Back on the main screen, the list entry 2: Record Rate & Video Size.
  // UP to Video Size, ENTER, UP to "Half D1(N)", ENTER: the warning; ENTER
  // closes it; RIGHT to OK.
  presses({kKeyDown, kKeyEnter, kKeyUp, kKeyEnter, kKeyUp, kKeyEnter, kKeyEnter, kKeyRight, kKeyEnter});
  ASSERT_TRUE(test_eventually([&] { return report_value(ctl("codec"), "size_class") == 1; })) << ctl("codec");
  ASSERT_TRUE(test_eventually([&] {
    return settings_record_mode(text()).count("REC_SIZE") && settings_record_mode(text())["REC_SIZE"] == "1";
  })) << text();
  std::set<std::string> want = {"REC_SIZE"};
  char key[32];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(key, sizeof key, "REC_RATE_%02d", i);
    want.insert(key);
    std::snprintf(key, sizeof key, "EVENT_REC_RATE_%02d", i);
    want.insert(key);
  }
  const auto text2 = settings_record_mode(text());
  EXPECT_EQ(join(changed(text1, text2)), join(want));
  EXPECT_EQ(text2.at("REC_RATE_00"), "3");
  EXPECT_EQ(text2.at("EVENT_REC_RATE_15"), "3");
  // Every channel's pictures come at a quarter or less of the full rate
  // before (CIF, 16 cameras: index 2) and an eighth after (Half D1: index 3).
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(channel_value(codec0, ch, "input_div"), 4) << ch;
  EXPECT_TRUE(test_eventually([&] {
    const std::string r = ctl("codec");
    for (int ch = 0; ch < 16; ++ch)
      if (channel_value(r, ch, "input_div") < 8) return false;
    return true;
  })) << ctl("codec");
  // The recording goes on at the new size, every channel at interval
  // index 3 of the full rate: the budget's first step.
  EXPECT_TRUE(test_eventually([&] { return test_encoders_on(ctl("codec")) == 0xFFFFu; })) << ctl("codec");
}

// Every hour allows events only; alarm input 1 triggers camera 4 and no
// camera has a pre-event span yet.
void events_only(sysconf_record* c) {
  std::memset(c->m_schedule.sched, 2, sizeof c->m_schedule.sched);
  for (int i = 0; i < CONF_CAMS; ++i) {
    c->m_event.m_event_record.cams[i] = {2, 2, 0, 1};
    c->m_event.m_event_motion.cams[i].state = 0;
    c->m_event.m_event_videoloss.cams[i].state = 0;
    c->m_event.m_event_alarm.sensor[i].state = 0;
  }
  c->m_event.m_event_alarm.sensor[0].state = 1;
  c->m_event.m_event_alarm.sensor[0].cams = 0x0008;
}

TEST_F(record_mode_program, PreEventSpanSetOnTheScreenStartsAndStopsBufferingAtOnce) {
  start(events_only);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test_eventually([&] { return test_encoders_on(ctl("codec")) == 0u; })) << ctl("codec");
  ASSERT_TRUE(test_eventually([&] { return !text().empty(); })) << rec_.output();
  const auto text0 = settings_record_mode(text());
  // MENU, ENTER (login), Record Mode, its third entry: Event Record
  // Duration.  Camera 4 (row 4), PreEve.: Off -> 10sec; DOWN x5 to the
  // button line, where OK is focused.
  press(kKeyMenu);
  ASSERT_TRUE(test_wait_menu_window(sock_, 1));
  presses({kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyRight, kKeyDown, kKeyDown, kKeyEnter});
  presses({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyDown, kKeyEnter});
  presses({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  // Camera 4 is encoded for its pre-event span from now on.
  EXPECT_TRUE(test_eventually([&] { return test_encoders_on(ctl("codec")) == 0x0008u; }))
      << ctl("codec") << join(changed(text0, settings_record_mode(text())));
  ASSERT_TRUE(test_eventually([&] { return !changed(text0, settings_record_mode(text())).empty(); }));
  const auto text1 = settings_record_mode(text());
  EXPECT_EQ(join(changed(text0, text1)), "EVENT_REC_PRE_03 ");
  EXPECT_EQ(text1.at("EVENT_REC_PRE_03"), "2");
  // Back to Off: the buffering stops.
  presses({kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyUp, kKeyUp, kKeyEnter});
  presses({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  EXPECT_TRUE(test_eventually([&] { return test_encoders_on(ctl("codec")) == 0u; })) << ctl("codec");
  EXPECT_TRUE(test_eventually([&] { return settings_record_mode(text()).at("EVENT_REC_PRE_03") == "0"; })) << text();
}

}  // namespace
