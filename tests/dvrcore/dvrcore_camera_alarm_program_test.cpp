// The Camera Configuration and Alarm Detection screens in the whole
// recorder, as an operator uses them with the front-panel keys: MENU, the
// login, "Camera" -> "Camera Configuration" or "Event Record" -> "Alarm
// Detection Setup", values chosen, OK.  The saved configuration (the text
// form and the binary copy, read here byte by byte) holds exactly the
// choices and a restart keeps them; the alarm settings reach the
// microcontroller (a 0x10 frame) and an alarm input then drives output 1
// and the beeper, while the sensor switched Off raises nothing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "setup_program_fixture.h"
#include "sim_display.h"
#include "test_key_codes.h"
#include "test_live_screen.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_virt_kbd_keys.h"
#include "test_wait.h"

namespace {

// Where the cameras and sensors lie in the saved record (the binary copy).
constexpr size_t kCamsAt = 268, kCamSize = 28, kVideoAt = 16, kAudioAt = 20, kAutoSeqAt = 24;
constexpr size_t kSensorsAt = 1800, kSensorSize = 16;
// A title with the characters a format or the text form could trip on.
const char kTitle[] = "DOOR:3 \"A\"";

struct log_line {
  unsigned long long seq = 0;
  double time = 0;
  std::string what;  // "frame <hex>" or "<output> <value>"
};

std::vector<log_line> parse_log(const std::string& text) {
  std::vector<log_line> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line == "ok") continue;
    std::istringstream w(line);
    log_line l;
    std::string kind, a, b;
    w >> l.seq >> l.time >> kind >> a >> b;
    l.what = kind == "frame" ? "frame " + b : kind + " " + a;
    out.push_back(l);
  }
  return out;
}

const log_line* find_after(const std::vector<log_line>& log, unsigned long long seq, const std::string& prefix) {
  for (const log_line& l : log)
    if (l.seq > seq && l.what.rfind(prefix, 0) == 0) return &l;
  return nullptr;
}

int32_t word_at(const std::string& bytes, size_t off) {
  if (off + 4 > bytes.size()) return -1;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[off + i]);
  return static_cast<int32_t>(v);
}

class camera_alarm_program : public setup_program_test {
 protected:
  void start(const std::function<void(sysconf_record*)>& edit, bool real_time = false) {
    real_time_ = real_time;
    write_settings([&](sysconf_record* c) {
      c->m_monitoring.only_one_channel = 0;
      if (edit) edit(c);
    });
    restart();
  }
  void restart() {
    // Durations judged on the board's clock want real time: a loaded
    // machine's lag then costs board time one to one.
    if (real_time_) rec_.set_time_scale(1);
    boot("Micom Init OK", 240);
  }
  // The value of `name` in the text form of the configuration ("" when the
  // line is missing).
  std::string conf_value(const std::string& name) {
    std::istringstream in(file("/mnt/hda1/etc/dvr_conf.txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(name + " ", 0) != 0) continue;
      const size_t colon = line.find(": ");
      return colon == std::string::npos ? "" : line.substr(colon + 2);
    }
    return "";
  }
  // The cameras' lines of the text form (for failure reports).
  std::string camera_lines() {
    std::istringstream in(file("/mnt/hda1/etc/dvr_conf.txt"));
    std::string line, out;
    while (std::getline(in, line))
      if (line.rfind("VIDEO_", 0) == 0 || line.rfind("AUDIO_", 0) == 0 || line.rfind("AUTO", 0) == 0)
        out += line + "\n";
    return out;
  }
  // The first live screen against the live-screen checker, described from
  // the saved record: titles, "V.Off" of a camera whose Video is Off,
  // nothing on a Covert2 camera, the audio icon where a camera's audio
  // is on (the record icons left unknown).  The checker's first line.
  std::string live_check() {
    const std::string bytes = file("/root/sysconf.dat");
    if (bytes.size() != sizeof(sysconf_record)) return "no saved record";
    sysconf_record rec;
    std::memcpy(&rec, bytes.data(), sizeof rec);
    std::string fx = test_live_screen_fixture(rec, sb_.host("/root/bmp"), 1);
    replace_all(&fx, "\"titles_only\":1", "\"titles_only\":0");
    replace_all(&fx, "\"rec\":0", "\"rec\":null");
    // The i-th camera's "audio" word from the record.
    size_t audio = 0;
    for (int i = 0; i < CONF_CAMS; ++i) {
      audio = fx.find("\"audio\":0", audio + 1);
      if (audio != std::string::npos && rec.m_camera.m_camera_config.cams[i].audio != 0) fx[audio + 8] = '1';
    }
    const std::string path = sb_.root() + "/live.json";
    test_sandbox::write_file(path, fx);
    std::string got = "no answer";
    for (int i = 0; i < 60; ++i) {
      ctl("screen live.png --osd");
      const auto lines =
          test_lines(test_python("tests/dvrcore/osd/live_screen_check.py", {sb_.host("/sim/screens/live.png"), path}));
      got = lines.empty()
                ? "no answer"
                : test_python("tests/dvrcore/osd/live_screen_check.py", {sb_.host("/sim/screens/live.png"), path});
      if (!lines.empty() && lines[0] == "ok") return "ok";
      if (!rec_.board_sleep(0.5)) break;
    }
    return got;
  }
  static void replace_all(std::string* s, const std::string& from, const std::string& to) {
    for (size_t at = s->find(from); at != std::string::npos; at = s->find(from, at + to.size()))
      s->replace(at, from.size(), to);
  }
  int32_t cam_word(const std::string& bytes, int cam, size_t field) {
    return word_at(bytes, kCamsAt + kCamSize * static_cast<size_t>(cam) + field);
  }

  bool real_time_ = false;
  double seq_first_ = 0, seq_next_ = 0;
};

TEST_F(camera_alarm_program, CameraConfigurationIsSavedAndKeptOverARestart) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "a road of real-time key presses: the host builds only";
  start([](sysconf_record* c) {
    for (int i = 0; i < CONF_CAMS; ++i) {
      c->m_camera.m_camera_config.cams[i].video = 1;
      c->m_camera.m_camera_config.cams[i].audio = 1;
      c->m_camera.m_camera_config.cams[i].auto_seq = 0;
      std::snprintf(c->m_camera.m_camera_config.cams[i].title, CONF_TITLE_LEN, "CAM %02d", i + 1);
    }
    c->m_camera.m_camera_config.cams[3].auto_seq = 1;  // camera 4: 3 s
  });
  if (HasFatalFailure()) return;
  open_screen(1, 0);
  if (HasFatalFailure()) return;
  // The focus starts on the header's Video cell.
  keys({kKeyDown, kKeyDown, kKeyEnter, kKeyUp, kKeyEnter});                          // camera 2 Off
  keys({kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyDown, kKeyEnter});    // camera 5 Covert2
  keys({kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyRight, kKeyEnter, kKeyUp, kKeyEnter});   // camera 1 audio Off
  keys({kKeyRight, kKeyRight, kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // camera 1 Auto Seq 10sec
  keys({kKeyLeft, kKeyDown, kKeyEnter});  // camera 3's Title (camera 2 passed over)
  for (char k : test_virt_kbd_keys("CAM 03", kTitle))
    press(k == 'U' ? kKeyUp : k == 'D' ? kKeyDown : k == 'L' ? kKeyLeft : k == 'R' ? kKeyRight : kKeyEnter);
  keys({kKeyUp, kKeyUp, kKeyRight, kKeyEnter});  // OK
  // The text form numbers the cameras from 00.
  ASSERT_TRUE(test_eventually([&] { return conf_value("VIDEO_01") == "0"; }, std::chrono::seconds(60)))
      << camera_lines();
  EXPECT_EQ(conf_value("VIDEO_00"), "1") << camera_lines();
  EXPECT_EQ(conf_value("VIDEO_02"), "1");
  EXPECT_EQ(conf_value("VIDEO_04"), "3");
  EXPECT_EQ(conf_value("AUDIO_00"), "0");
  EXPECT_EQ(conf_value("AUDIO_01"), "1");
  EXPECT_EQ(conf_value("AUTOSEQ_00"), "3");
  EXPECT_EQ(conf_value("CAM_TITLE_02"), kTitle);
  EXPECT_EQ(conf_value("CAM_TITLE_01"), "CAM 02");
  ASSERT_TRUE(
      test_eventually([&] { return cam_word(file("/root/sysconf.dat"), 1, kVideoAt) == 0; }, std::chrono::seconds(60)));
  const std::string saved = file("/root/sysconf.dat");
  EXPECT_EQ(cam_word(saved, 0, kAudioAt), 0);
  EXPECT_EQ(cam_word(saved, 0, kAutoSeqAt), 3);
  EXPECT_EQ(cam_word(saved, 4, kVideoAt), 3);
  EXPECT_EQ(cam_word(saved, 3, kVideoAt), 1);
  rec_.stop();
  // The text form goes: the restart loads the binary copies and writes it
  // anew from what it loaded.
  ASSERT_EQ(::unlink(sb_.host("/mnt/hda1/etc/dvr_conf.txt").c_str()), 0);
  restart();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test_eventually([&] { return conf_value("VIDEO_04") == "3"; }, std::chrono::seconds(60)));
  EXPECT_EQ(conf_value("VIDEO_01"), "0");
  EXPECT_EQ(conf_value("AUDIO_00"), "0");
  EXPECT_EQ(conf_value("CAM_TITLE_02"), kTitle);
  if (sim_png_available()) {
    EXPECT_EQ(live_check(), "ok");
  }
  // MODE through 9, 4, 6, 7, 8 and 2 tiles to the full-screen sequence:
  // camera 1 stays its 10 s, then camera 4 (the next with a dwell).
  const std::vector<log_line> before_seq = parse_log(ctl("frames"));
  const unsigned long long seq_from = before_seq.empty() ? 0 : before_seq.back().seq;
  for (int i = 0; i < 7; ++i) press(kKeyMode);
  const log_line* first = nullptr;
  const log_line* next = nullptr;
  ASSERT_TRUE(test_eventually(
      [&] {
        const std::vector<log_line> f = parse_log(ctl("frames"));
        first = nullptr, next = nullptr;
        for (const log_line& l : f) {
          if (l.seq <= seq_from) continue;
          if (l.what.rfind("frame 21000100", 0) == 0) first = &l;
          if (first != nullptr && l.what.rfind("frame 21000103", 0) == 0) {
            next = &l;
            break;
          }
        }
        if (next == nullptr) return false;
        seq_first_ = first->time;
        seq_next_ = next->time;
        return true;
      },
      std::chrono::seconds(120)))
      << ctl("frames");
  EXPECT_GE(seq_next_ - seq_first_, 9.0);
  EXPECT_LE(seq_next_ - seq_first_, 11.5);
  rec_.stop();
  EXPECT_EQ(file("/root/sysconf.dat").substr(kCamsAt, kCamSize * CONF_CAMS),
            saved.substr(kCamsAt, kCamSize * CONF_CAMS));
}

TEST_F(camera_alarm_program, AlarmDetectionReachesTheBoardAndDrivesTheOutputs) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "judges seconds of the board's clock in real time: the host builds only";
  start(
      [](sysconf_record* c) {
        for (int i = 0; i < CONF_SENSORS; ++i) {
          alarm_sensor& s = c->m_event.m_event_alarm.sensor[i];
          s.state = i == 1 ? 1 : 0;
          s.cams = i == 1 ? 1u : 0u;
          s.alarm_out = i == 1 ? 1 : 0;
          s.beep_out = 0;
        }
        for (int ch = 0; ch < CONF_CAMS; ++ch) {
          c->m_event.m_event_motion.cams[ch].state = 0;
          c->m_event.m_event_videoloss.cams[ch].state = 0;
        }
      },
      true);
  if (HasFatalFailure()) return;
  open_screen(4, 0);
  if (HasFatalFailure()) return;
  // The focus starts on sensor 1's State.
  keys({kKeyEnter, kKeyDown, kKeyEnter});                         // N.O
  keys({kKeyRight, kKeyEnter, kKeyEnter, kKeyRight, kKeyEnter});  // cameras 1 and 2
  keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyRight, kKeyEnter});
  keys({kKeyRight, kKeyEnter, kKeyEnter, kKeyDown, kKeyRight, kKeyEnter, kKeyDown, kKeyEnter});  // 1, Beep
  keys({kKeyRight, kKeyEnter, kKeyDown, kKeyDown, kKeyEnter});                                   // 5sec
  keys({kKeyDown, kKeyLeft, kKeyLeft, kKeyLeft, kKeyEnter, kKeyUp, kKeyEnter});                  // sensor 2 Off
  const std::vector<log_line> before_ok = parse_log(ctl("frames"));
  const unsigned long long ok_from = before_ok.empty() ? 0 : before_ok.back().seq;
  keys({kKeyUp, kKeyUp, kKeyUp, kKeyRight, kKeyEnter});  // OK
  std::vector<log_line> frames;
  ASSERT_TRUE(test_eventually(
      [&] {
        frames = parse_log(ctl("frames"));
        return find_after(frames, ok_from, "frame 10") != nullptr;
      },
      std::chrono::seconds(60)))
      << ctl("frames");
  ASSERT_TRUE(test_eventually(
      [&] {
        const std::string b = file("/root/sysconf.dat");
        return word_at(b, kSensorsAt) == 1 && word_at(b, kSensorsAt + kSensorSize) == 0;
      },
      std::chrono::seconds(60)));
  const std::string b = file("/root/sysconf.dat");
  EXPECT_EQ(word_at(b, kSensorsAt + 4), 3);
  EXPECT_EQ(word_at(b, kSensorsAt + 8), 0x11);
  EXPECT_EQ(word_at(b, kSensorsAt + 12), 2);

  // Sensor 1: output 1 and the beeper on, then off about 5 s later.
  ASSERT_TRUE(rec_.board_sleep(1.0));
  const unsigned long long frames_from = parse_log(ctl("frames")).back().seq;
  const std::vector<log_line> outs = parse_log(ctl("commdev"));
  const unsigned long long outs_from = outs.empty() ? 0 : outs.back().seq;
  ASSERT_EQ(ctl("alarm 0x0001").rfind("failed", 0), std::string::npos);
  ASSERT_TRUE(test_eventually(
      [&] {
        frames = parse_log(ctl("frames"));
        return find_after(frames, frames_from, "frame 270000") != nullptr;
      },
      std::chrono::seconds(60)))
      << ctl("frames");
  const log_line* on = find_after(frames, frames_from, "frame 270001");
  const log_line* off = find_after(frames, frames_from, "frame 270000");
  ASSERT_NE(on, nullptr);
  EXPECT_NEAR(off->time - on->time, 5.0, 1.5);
  std::vector<log_line> dev;
  ASSERT_TRUE(test_eventually(
      [&] {
        dev = parse_log(ctl("commdev"));
        return find_after(dev, outs_from, "beeper 0") != nullptr;
      },
      std::chrono::seconds(60)));
  const log_line* beep_on = find_after(dev, outs_from, "beeper 1");
  ASSERT_NE(beep_on, nullptr);
  EXPECT_NEAR(find_after(dev, outs_from, "beeper 0")->time - beep_on->time, 5.0, 1.5);

  // Sensor 2 is Off: nothing.
  const unsigned long long later = parse_log(ctl("frames")).back().seq;
  ASSERT_EQ(ctl("alarm 0x0002").rfind("failed", 0), std::string::npos);
  ASSERT_TRUE(rec_.board_sleep(3.0));
  EXPECT_EQ(find_after(parse_log(ctl("frames")), later, "frame 2700"), nullptr) << ctl("frames");
  rec_.stop();
}

}  // namespace
