// Playback layouts, audio and cursor: the MODE and channel keys on a running
// player task with the real data reader (recordings built by the recording
// fixture, the codec driver over the simulated chip), the audio routing as
// the simulated board's output log shows it, the cursor moves and the next
// I-frame search on fixture indexes.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hal_audio_micom.h"
#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_api_testing.h"
#include "hal_codec_at2041_dec_testing.h"
#include "hal_codec_at2041_vft.h"
#include "hal_skbd_testing.h"
#include "kshim.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "play_api.h"
#include "play_black_screen_testing.h"
#include "play_control.h"
#include "play_data_read_testing.h"
#include "play_stream_testing.h"
#include "play_task_fixture.h"
#include "sim_at2041.h"
#include "sim_codec.h"
#include "sim_commdev.h"
#include "sim_disks.h"
#include "sim_micom.h"
#include "sim_storage_cmds.h"
#include "test_control_spy.h"
#include "test_play_frames.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_wait.h"

namespace {

constexpr uint32_t kT0 = play_task_fixture::kT0;  // an hour start
constexpr uint32_t kSeconds = 60;
constexpr uint32_t kShortSeconds = 5;  // camera 4 (channel 3) stops early
constexpr uint64_t kMiBPlayControl = 1 << 20;

class play_control_test : public play_task_fixture {
 protected:
  void SetUp() override {
    play_task_fixture::SetUp();
    if (HasFatalFailure()) return;
    setstat_pb_enter(0);
    setstat_op_mode(OP_MODE_PLAYBACK);
    skbd_reset();
    black_screen_test_clear();
    pi_ = play_info();
    reset_pi();
  }
  void before_codec_init() override {
    commdev_ = sim_commdev_install("");
    sim_commdev_follow(commdev_, micom_, chip_);
  }
  void after_tasks_stopped() override {
    if (pi_) {
      reset_pi();
      pi_->bs_q = nullptr;
    }
    audio_mute(0);
    skbd_reset();
    setstat_op_mode(OP_MODE_LIVE);
    setstat_mux_mode(0);
    setstat_pb_enter(0);
  }
  void TearDown() override {
    play_task_fixture::TearDown();
    commdev_.reset();
  }

  // The fields these procedures read, as a task start leaves them.
  void reset_pi() {
    pi_->state = PLAY_ST_IDLE;
    pi_->speed = 1;
    pi_->sel_ch = -1;
    pi_->cursor_mode = 0;
    pi_->cursor_ch = -1;
    pi_->play_layout = 0;
    pi_->zoom = 0;
    pi_->ch_count = 0;
    for (auto& e : pi_->enc_ch) e = -1;
    pi_->pb_chmsk = 0;
    pi_->active_ch_mask = 0;
    pi_->audio = 0;
    pi_->audio_ch = -1;
    pi_->prev_playtime = 0;
    for (auto& d : pi_->disp) d.audio = 0, d.shown = 0, d.resol = 0;
    pi_->cmd = player_cmd{};
  }

  // One disk: cameras 1 to 4 from kT0, camera 4 only for kShortSeconds, the
  // others for kSeconds; two groups of an I- and a P-picture a second.
  void record() {
    sim_disk_spec d;
    d.node = "hda";
    d.hddsize = 16 * kMiBPlayControl;
    ASSERT_EQ(sim_disk_add(d), 0);
    recfx::recording r("/mnt/hda");
    r.pad_to_units(true);
    r.set_mode(1, 0xF, kT0);
    for (uint32_t s = kT0; s < kT0 + kSeconds; ++s)
      for (uint32_t half : {0u, 500000u}) {
        for (int c = 0; c < 4; ++c)
          if (c < 3 || s < kT0 + kShortSeconds) {
            r.video(c, s, half + 100000 + c * 1000, 1, 1024);
            r.video(c, s, half + 300000 + c * 1000, 2, 256);
          }
      }
    r.close(kT0 + kSeconds);
    r.write();
    check_mounted_hdds();
    hddman_install_hdd();
    hddman_setup_active_hdd_count();
    build_evelist();
  }

  // The reader, the black-screen task and the player task, playing at the
  // pace of the recording.
  void start() {
    chip_->set_decoder_pace(1);
    start_tasks();
  }

  // A new play as the interface posts it; the slot's class is the one of
  // the search.
  void new_play(std::vector<int> chans, uint32_t sec) {
    ASSERT_EQ(wait_cmdq(1, "test"), 0);
    player_cmd* c = get_player_cmd_slot();
    *c = player_cmd{};
    c->code = cmd_new_play;
    c->arg = -1;
    c->ch_count = static_cast<uint32_t>(chans.size());
    for (int& e : c->enc_ch) e = -1;
    for (size_t i = 0; i < chans.size(); ++i) c->enc_ch[i] = chans[i];
    c->play_mode = PLAY_MODE_DISKS;
    c->start_time = {static_cast<int32_t>(sec), 0};
    const size_t n = chans.size();
    c->play_layout = n == 1 ? 3 : n <= 4 ? 0 : n <= 9 ? 1 : 2;
    const size_t before = layouts().size();
    notify_player_cmd();
    ASSERT_TRUE(test_eventually([] { return !is_cmd_pending(); }));
    ASSERT_TRUE(test_eventually([&] { return layouts().size() > before; })) << "the black screen ends";
    ASSERT_EQ(get_play_state(), PLAY_ST_PLAYING);
    // A channel switch needs the time of the picture shown (it is refused
    // before the first one): the decoder has shown one.
    ASSERT_TRUE(test_eventually([] { return get_vftime() != 0; })) << "a picture is shown";
  }
  // The layout classes the black-screen task posted so far.
  static std::vector<dvr_message> layouts() { return test_spy_taken(msg_play_display_mode); }
  // A key of the MODE command, run to its end: a new layout with its black
  // screen, or nothing (no black screen started by the command).
  void mode_key(int key, bool changes = true) {
    const size_t before = layouts().size();
    ASSERT_EQ(wait_cmdq(1, "test"), 0);
    player_cmd* c = get_player_cmd_slot();
    c->code = cmd_mode;
    c->arg = key;
    notify_player_cmd();
    ASSERT_TRUE(test_eventually([] { return !is_cmd_pending(); }));
    if (!changes) {
      EXPECT_FALSE(is_black_screen()) << "key " << key;
      EXPECT_EQ(layouts().size(), before) << "key " << key;
      return;
    }
    ASSERT_TRUE(test_eventually([&] { return layouts().size() > before; })) << "key " << key;
    EXPECT_EQ(layouts().size(), before + 1) << "key " << key;
  }

  // Channels of the pictures the decoder took (first pieces).
  std::vector<int> pictures() {
    std::vector<int> out;
    for (const sim_at2041_decoded& d : chip_->decoded())
      if (d.first && d.kind != 'A') out.push_back(d.ch);
    return out;
  }

  // The changes of the audio outputs since the last look.
  std::vector<std::string> audio_changes() {
    std::vector<std::string> out;
    for (const auto& e : commdev_->take_log()) out.push_back(e.name + " " + std::to_string(e.value));
    return out;
  }
  // The newest playback layout frame (0x22) of the multiplexer.
  std::vector<uint8_t> last_layout_frame() {
    const std::vector<std::vector<uint8_t>> frames = micom_->frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (!it->empty() && (*it)[0] == 0x22) return *it;
    return {};
  }

  std::shared_ptr<sim_commdev> commdev_;
  player_info* pi_ = nullptr;
};

// MODE in a four-channel search: quad -> the first channel in tile order
// that has data near the playback time alone (camera 4, first in the list,
// stopped recording long before) -> beside one live tile -> nine tiles ->
// sixteen tiles (tile 9) -> sixteen tiles (tile 15) -> quad.  One channel
// alone has the audio of that channel; back in the quad it is muted.
TEST_F(play_control_test, ModeCyclesAFourChannelSearch) {
  if (test_emulated()) GTEST_SKIP() << "plays in real time on four channels";
  record();
  start();
  new_play({3, 0, 1, 2}, kT0 + 30);
  EXPECT_EQ(getstat_mux_mode(), 9);
  audio_changes();
  struct step {
    uint32_t layout;
    int mux_mode;
    int32_t sel_ch;
    uint32_t active;
    std::vector<std::string> audio;
  };
  const std::vector<step> steps = {
      {3, 11, 0, 0x1, {"audio_decoder 1", "audio_pb 1", "audio_channel 0"}},
      {4, 15, 0, 0x1, {}},
      {6, 18, 0, 0x1, {}},
      {7, 17, 0, 0x1, {}},
      {8, 19, 0, 0x1, {}},
      {0, 9, -1, 0xF, {"audio_decoder 0", "audio_pb 0"}},
  };
  for (const step& s : steps) {
    SCOPED_TRACE("to class " + std::to_string(s.layout));
    mode_key(PLAY_CTL_KEY_MODE);
    EXPECT_EQ(pi_->play_layout.load(), s.layout);
    EXPECT_EQ(getstat_mux_mode(), s.mux_mode);
    EXPECT_EQ(pi_->sel_ch.load(), s.sel_ch);
    EXPECT_EQ(pi_->active_ch_mask.load(), s.active);
    EXPECT_EQ(audio_changes(), s.audio);
    EXPECT_EQ(skbd_last_state(96), s.sel_ch == -1 ? 0 : 1);
    EXPECT_EQ(pi_->audio.load(), s.sel_ch == -1 ? 0u : 1u);
    EXPECT_EQ(pi_->audio_ch.load(), s.sel_ch);
    EXPECT_EQ(layouts().back().p1, s.layout);
    // The multiplexer got the layout: live tiles beside the playback
    // picture in the mixed classes, none in the playback-only ones.
    const std::vector<uint8_t> f = last_layout_frame();
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f[1], 1);
    const uint8_t live_tiles[] = {0, 0, 0, 0, 1, 0, 8, 12, 15};
    EXPECT_EQ(f[3], live_tiles[s.layout]);
  }
  EXPECT_EQ(get_play_state(), PLAY_ST_PLAYING) << "the cycle ran while playing";
}

// A one-channel search ignores channel keys and MODE steps 3 -> 4 -> 6 ->
// 7 -> 8 -> 3 with the channel's audio on throughout.
TEST_F(play_control_test, ModeCyclesAOneChannelSearch) {
  if (test_emulated()) GTEST_SKIP() << "plays in real time";
  record();
  start();
  new_play({1}, kT0 + 30);
  EXPECT_EQ(pi_->play_layout.load(), 3u);
  EXPECT_EQ(commdev_->state(SIM_COMMDEV_AUDIO_PB), 1);
  EXPECT_EQ(commdev_->state(SIM_COMMDEV_AUDIO_CHANNEL), 1);
  audio_changes();
  for (int key : {1, 2, 3}) {
    mode_key(key, false);
    EXPECT_EQ(pi_->play_layout.load(), 3u) << key;
    EXPECT_EQ(pi_->sel_ch.load(), 1) << key;
  }
  for (uint32_t want : {4u, 6u, 7u, 8u, 3u}) {
    // A zoomed picture is unzoomed by the layout change.
    pi_->zoom = 1;
    setstat_zoom(1);
    setstat_zoom_box(1);
    const size_t frames = micom_->frames().size();
    mode_key(PLAY_CTL_KEY_MODE);
    EXPECT_EQ(pi_->zoom.load(), 0u);
    EXPECT_EQ(getstat_zoom(), 0);
    EXPECT_EQ(getstat_zoom_box(), 0);
    bool unzoomed = false;
    const std::vector<std::vector<uint8_t>> sent = micom_->frames();
    for (size_t i = frames; i < sent.size(); ++i)
      unzoomed |= sent[i].size() > 1 && sent[i][0] == 0x23 && sent[i][1] == 0;
    EXPECT_TRUE(unzoomed) << "the multiplexer's zoom off";
    EXPECT_EQ(pi_->play_layout.load(), want);
    EXPECT_EQ(pi_->sel_ch.load(), 1);
    EXPECT_EQ(pi_->active_ch_mask.load(), 0x2u);
  }
  EXPECT_EQ(getstat_mux_mode(), 11);
  EXPECT_TRUE(audio_changes().empty()) << "the audio stays on channel 1";
  EXPECT_EQ(skbd_last_state(96), 1);
}

// Channel keys that are refused change nothing: no black screen, no layout
// message, no audio change.  A key that is taken switches to that channel
// with its audio, and a channel key from one channel alone to another.
TEST_F(play_control_test, RefusedChannelKeysChangeNothing) {
  if (test_emulated()) GTEST_SKIP() << "plays in real time on four channels";
  record();
  start();
  new_play({3, 0, 1, 2}, kT0 + 30);
  audio_changes();
  struct refusal {
    const char* why;
    int key;
    int pb_enter;
  };
  const refusal refusals[] = {
      {"camera 6 is not in the search", 6, 0},
      {"camera 4 has no I-frame within 16 seconds", 4, 0},
      {"the controller's cursor is in the live tiles", 2, 1},
      {"a key out of range", 0, 0},
      {"a key out of range", 18, 0},
  };
  auto refused = [&](const refusal& r) {
    SCOPED_TRACE(r.why);
    const uint32_t layout = pi_->play_layout;
    const int32_t sel = pi_->sel_ch;
    const uint32_t mask = pi_->active_ch_mask;
    const int mux = getstat_mux_mode();
    setstat_pb_enter(r.pb_enter);
    mode_key(r.key, false);
    setstat_pb_enter(0);
    EXPECT_EQ(pi_->play_layout.load(), layout);
    EXPECT_EQ(pi_->sel_ch.load(), sel);
    EXPECT_EQ(pi_->active_ch_mask.load(), mask);
    EXPECT_EQ(getstat_mux_mode(), mux);
    EXPECT_TRUE(audio_changes().empty());
  };
  for (const refusal& r : refusals) refused(r);
  // Camera 3 alone: its audio.
  mode_key(3);
  EXPECT_EQ(pi_->play_layout.load(), 3u);
  EXPECT_EQ(pi_->sel_ch.load(), 2);
  EXPECT_EQ(audio_changes(), (std::vector<std::string>{"audio_decoder 1", "audio_pb 1", "audio_channel 2"}));
  // The channel already shown, and the others again.
  for (const refusal& r : {refusal{"camera 3 is shown already", 3, 0}, refusals[0], refusals[1]}) refused(r);
  // Camera 1 from camera 3: the audio follows.
  mode_key(1);
  EXPECT_EQ(pi_->sel_ch.load(), 0);
  EXPECT_EQ(pi_->active_ch_mask.load(), 0x1u);
  EXPECT_EQ(audio_changes(), (std::vector<std::string>{"audio_channel 0"}));
  EXPECT_EQ(get_play_state(), PLAY_ST_PLAYING);
}

// Paused in the split layout: a channel key shows that channel alone
// without playing on (the decoder holds every channel's picture); a second
// channel key while paused shows the picture of the new channel at the
// paused time, and the player stays paused.
TEST_F(play_control_test, ChannelKeysWhilePaused) {
  if (test_emulated()) GTEST_SKIP() << "plays in real time on three channels";
  record();
  start();
  new_play({0, 1, 2}, kT0 + 10);
  ASSERT_TRUE(test_eventually([&] { return pictures().size() >= 6; }));
  command(cmd_pause);
  ASSERT_EQ(get_play_state(), PLAY_ST_PAUSED);
  mode_key(2);
  EXPECT_EQ(pi_->play_layout.load(), 3u);
  EXPECT_EQ(pi_->sel_ch.load(), 1);
  EXPECT_EQ(commdev_->state(SIM_COMMDEV_AUDIO_CHANNEL), 1);
  // The decoder's pieces of before the pause may still drain; then nothing.
  size_t n = pictures().size();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (pictures().size() == n) break;
    n = pictures().size();
  }
  mode_key(3);
  EXPECT_EQ(pi_->sel_ch.load(), 2);
  EXPECT_EQ(pi_->active_ch_mask.load(), 0x4u);
  ASSERT_TRUE(test_eventually([&] { return pictures().size() > n; })) << "the new channel's picture";
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const std::vector<int> got = pictures();
  for (size_t i = n; i < got.size(); ++i) EXPECT_EQ(got[i], 2) << i;
  EXPECT_EQ(get_play_state(), PLAY_ST_PAUSED);
}

// Fast forward pressed three times re-arms the reader once, at the change
// from normal play; the next speeds only change the reader's speed.  A
// change of direction re-arms it again, a repeated speed does nothing.
TEST_F(play_control_test, FastForwardReArmsTheReaderOncePerDirection) {
  if (test_emulated()) GTEST_SKIP() << "plays in real time";
  record();
  start();
  // In the middle of the recording: neither end is reached meanwhile.
  new_play({0, 1}, kT0 + 30);
  // FF starts from the decoder's frame time: a picture must have been shown.
  ASSERT_TRUE(test_eventually([&] { return pictures().size() >= 2; }));
  // Sync codes count the reader's re-arms (1 to 255, then 1 again).
  auto rearms_since = [](uint32_t before) {
    const uint32_t now = next_sync_code();
    return static_cast<int>((now + 255 - before) % 255) - 1;
  };
  struct press {
    uint32_t code;
    int32_t speed;
    uint32_t state;
    uint16_t trick;
    int rearms;
  };
  const press presses[] = {
      {cmd_ff, 2, PLAY_ST_FF, 0x100 | 1 << 5 | 1, 1},
      {cmd_ff, 4, PLAY_ST_FF, 0x100 | 1 << 5 | 2, 0},
      {cmd_ff, 8, PLAY_ST_FF, 0x100 | 1 << 5 | 3, 0},
      {cmd_ff, 8, PLAY_ST_FF, 0x100 | 1 << 5 | 3, 0},
      {cmd_fb, -2, PLAY_ST_FB, 0x100 | 1 << 5 | 1 << 4 | 1, 1},
      {cmd_fb, -4, PLAY_ST_FB, 0x100 | 1 << 5 | 1 << 4 | 2, 0},
      {cmd_ff, 2, PLAY_ST_FF, 0x100 | 1 << 5 | 1, 1},
  };
  for (const press& p : presses) {
    SCOPED_TRACE("speed " + std::to_string(p.speed));
    const uint32_t before = next_sync_code();
    command(p.code, p.speed);
    EXPECT_EQ(rearms_since(before), p.rearms);
    EXPECT_EQ(get_play_state(), p.state);
    EXPECT_EQ(get_play_speed(), p.speed);
    EXPECT_EQ(chip_->trick_word(), p.trick);
  }
}

// A backup playback: the channel is shown alone only with an I-frame in the
// backup file's index, found under the reader's path rule.
TEST_F(play_control_test, SingleSwitchOnABackupFile) {
  const uint32_t b = kT0 + 500;
  plat_mkdirs("/mnt/sda1/bk", 0755);
  recfx::packet p;
  p.time = b;
  p.length = 1024;
  const std::vector<uint8_t> bytes = recfx::packet_bytes(p);
  test_sandbox::write_file(sb_.host("/mnt/sda1/bk/good.bu"), std::string(bytes.begin(), bytes.end()));
  recfx::write_index("/mnt/sda1/bk/good.db2", {{b, 1000, 0, 1024, 0}});
  struct row {
    const char* name;
    int ch;
    int want;
  };
  const row rows[] = {
      {"bk/good", 1, 0},            // camera 2 is not in the file
      {"bk/../bk/good", 0, 0},      // climbs
      {"/mnt/sda1/bk/good", 0, 0},  // not relative to the medium
      {"bk/good", 0, -1},           // from the split while paused
  };
  for (const row& r : rows) {
    reset_pi();
    pi_->state = PLAY_ST_PAUSED;
    pi_->ch_count = 2;
    pi_->enc_ch[0] = 0;
    pi_->enc_ch[1] = 1;
    pi_->pb_chmsk = 0x3;
    pi_->active_ch_mask = 0x3;
    pi_->prev_playtime = static_cast<int32_t>(b - 3);
    pi_->cmd.play_mode = PLAY_MODE_BACKUP;
    std::snprintf(pi_->cmd.bu_path, sizeof pi_->cmd.bu_path, "%s", "/mnt/sda1");
    std::snprintf(pi_->cmd.bu_name, sizeof pi_->cmd.bu_name, "%s", r.name);
    EXPECT_EQ(change_single_pb(pi_, r.ch), r.want) << r.name << " ch" << r.ch;
    EXPECT_EQ(pi_->sel_ch.load(), r.want ? r.ch : -1) << r.name;
    EXPECT_EQ(pi_->play_layout.load(), r.want ? 3u : 0u) << r.name;
    EXPECT_EQ(pi_->active_ch_mask.load(), r.want ? 1u << r.ch : 0x3u) << r.name;
  }
}

// The next I-frame of a channel in the record index and in a backup file's
// index, both ways; -1 when none, for a bad direction or source, or for a
// backup path the reader would refuse.
TEST_F(play_control_test, NextFrameTime) {
  record();
  // A backup file of camera 1: I-frames at b and b + 2.
  const uint32_t b = kT0 + 500;
  plat_mkdirs("/mnt/sda1/bk", 0755);
  recfx::packet p;
  p.time = b;
  p.length = 1024;
  const std::vector<uint8_t> bytes = recfx::packet_bytes(p);
  test_sandbox::write_file(sb_.host("/mnt/sda1/bk/good.bu"), std::string(bytes.begin(), bytes.end()));
  recfx::write_index("/mnt/sda1/bk/good.db2", {{b, 1000, 0, 1024, 0}, {b + 2, 1000, 0, 1024, 0}});
  const std::string deep = "/mnt/sda1/" + std::string(50, 'd') + "/good.bu";  // 64 characters and more

  struct row {
    const char* what;
    long t;
    int ch, mode;
    const char* path;
    int play_mode;
    long want;
  };
  const row rows[] = {
      {"forward", kT0 + 10, 0, 21, nullptr, 0, kT0 + 10},
      {"backward", kT0 + 10, 0, 29, nullptr, 0, kT0 + 9},
      {"forward, another channel", kT0 + 10, 2, 21, nullptr, 0, kT0 + 10},
      {"camera 4 after its end", kT0 + 30, 3, 21, nullptr, 0, -1},
      {"camera 4 backward to its end", kT0 + 30, 3, 29, nullptr, 0, kT0 + kShortSeconds - 1},
      {"a channel never recorded", kT0 + 10, 5, 21, nullptr, 0, -1},
      {"a channel out of range", kT0 + 10, 16, 21, nullptr, 0, -1},
      {"a negative time", -5, 0, 21, nullptr, 0, -1},
      {"another direction", kT0 + 10, 0, 22, nullptr, 0, -1},
      {"another play mode", kT0 + 10, 0, 21, nullptr, 2, -1},
      {"backup forward", b - 1, 0, 21, "/mnt/sda1/bk/good.bu", 1, b},
      {"backup backward", b + 5, 0, 29, "/mnt/sda1/bk/good.bu", 1, b + 2},
      {"backup, none after", b + 5, 0, 21, "/mnt/sda1/bk/good.bu", 1, -1},
      {"backup, another channel", b - 1, 1, 21, "/mnt/sda1/bk/good.bu", 1, -1},
      {"backup without a path", b - 1, 0, 21, nullptr, 1, -1},
      {"backup with an empty path", b - 1, 0, 21, "", 1, -1},
      {"backup path climbing", b - 1, 0, 21, "/mnt/sda1/bk/../bk/good.bu", 1, -1},
      {"backup path too long", b - 1, 0, 21, deep.c_str(), 1, -1},
  };
  for (const row& r : rows) EXPECT_EQ(next_frame_time(r.t, r.ch, r.mode, r.path, r.play_mode), r.want) << r.what;
}

// The cursor moves one tile within the grid of the class, never past tile 3,
// never onto a channel above 3 and without wrapping; an empty tile leaves
// no channel under it.
TEST_F(play_control_test, CursorMoves) {
  constexpr int L = PLAY_CTL_KEY_LEFT, R = PLAY_CTL_KEY_RIGHT, U = PLAY_CTL_KEY_UP, D = PLAY_CTL_KEY_DOWN;
  struct row {
    uint32_t layout;
    std::vector<int> tiles;
    int32_t from;
    int key;
    int ret;
    int32_t to;
  };
  const std::vector<int> four = {0, 1, 2, 3};
  const std::vector<int> nine = {0, 1, 2, 3, 4, 5, 6};
  const std::vector<int> sixteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const row rows[] = {
      {0, four, 0, R, 0, 1},
      {0, four, 0, D, 0, 2},
      {0, four, 3, U, 0, 1},
      {0, four, 3, L, 0, 2},
      {0, four, 0, L, -1, 0},
      {0, four, 0, U, -1, 0},
      {0, four, 1, R, -1, 1},
      {0, four, 3, D, -1, 3},          // no wrap at the edges
      {0, {5, 0, 1, 6}, 0, L, -1, 0},  // camera 6 in tile 0
      {0, {5, 0, 1, 6}, 0, D, -1, 0},  // camera 7 in tile 3
      {0, {0, 1, 2}, 2, R, 0, -1},     // the empty tile 3
      {1, nine, 0, D, 0, 3},
      {1, nine, 2, R, -1, 2},
      {1, nine, 3, R, -1, 3},  // tile 4
      {1, nine, 1, D, -1, 1},  // tile 4
      {1, nine, 3, U, 0, 0},
      {2, sixteen, 2, R, 0, 3},
      {2, sixteen, 3, R, -1, 3},
      {2, sixteen, 0, D, -1, 0},  // tile 4
      {0, four, 9, R, -1, 9},     // not in the search
      {0, four, 0, PLAY_CTL_KEY_ENTER, -1, 0},
      {3, four, 0, R, -1, 0},  // no cursor with one channel alone
      {4, four, 0, R, -1, 0},
  };
  for (const row& r : rows) {
    pi_->play_layout = r.layout;
    for (int i = 0; i < 16; ++i) pi_->enc_ch[i] = i < static_cast<int>(r.tiles.size()) ? r.tiles[i] : -1;
    pi_->cursor_ch = r.from;
    EXPECT_EQ(player_move_cursor(pi_, r.key), r.ret) << "class " << r.layout << " from " << r.from << " key " << r.key;
    EXPECT_EQ(pi_->cursor_ch.load(), r.to) << "class " << r.layout << " from " << r.from << " key " << r.key;
  }
}

// ENTER shows the cursor on the first channel of the search that carries
// audio (none: it stays hidden) and hides it again; arrows move it only when
// shown; the AUDIO key gives the audio to the channel under the cursor and
// toggles it there.  Outside the playback operating mode or the split
// classes the command is refused.
TEST_F(play_control_test, CursorAndAudioKey) {
  pi_->play_layout = 0;
  pi_->ch_count = 4;
  for (int i = 0; i < 4; ++i) pi_->enc_ch[i] = i;
  pi_->pb_chmsk = 0xF;
  audio_changes();

  EXPECT_EQ(proc_cmd_cursor(pi_, PLAY_CTL_KEY_ENTER), 0);
  EXPECT_EQ(pi_->cursor_mode.load(), 0u) << "no channel carries audio";
  EXPECT_EQ(pi_->cursor_ch.load(), -1);
  EXPECT_EQ(proc_cmd_cursor(pi_, PLAY_CTL_KEY_RIGHT), 0);
  EXPECT_EQ(pi_->cursor_ch.load(), -1) << "a hidden cursor does not move";

  pi_->disp[1].audio = 1;
  pi_->disp[2].audio = 1;
  EXPECT_EQ(proc_cmd_cursor(pi_, PLAY_CTL_KEY_ENTER), 0);
  EXPECT_EQ(pi_->cursor_mode.load(), 1u);
  EXPECT_EQ(pi_->cursor_ch.load(), 1);

  // AUDIO on the cursor's channel, then again: off.
  pi_->cmd.code = cmd_audio;
  EXPECT_EQ(proc_cmd_audio(pi_), 0);
  EXPECT_EQ(pi_->audio.load(), 1u);
  EXPECT_EQ(pi_->audio_ch.load(), 1);
  EXPECT_EQ(skbd_last_state(96), 1);
  EXPECT_EQ(audio_changes(), (std::vector<std::string>{"audio_decoder 1", "audio_pb 1", "audio_channel 1"}));
  EXPECT_EQ(proc_cmd_audio(pi_), 0);
  EXPECT_EQ(pi_->audio.load(), 0u);
  EXPECT_EQ(pi_->audio_ch.load(), -1);
  EXPECT_EQ(skbd_last_state(96), 0);
  EXPECT_EQ(audio_changes(), (std::vector<std::string>{"audio_decoder 0", "audio_pb 0"}));

  // Moved to camera 3 (audio) while camera 2 was heard: camera 3 at once.
  EXPECT_EQ(proc_cmd_audio(pi_), 0);
  audio_changes();
  EXPECT_EQ(proc_cmd_cursor(pi_, PLAY_CTL_KEY_DOWN), 0);
  EXPECT_EQ(pi_->cursor_ch.load(), 3);
  EXPECT_EQ(proc_cmd_cursor(pi_, PLAY_CTL_KEY_LEFT), 0);
  EXPECT_EQ(pi_->cursor_ch.load(), 2);
  EXPECT_EQ(proc_cmd_audio(pi_), 0);
  EXPECT_EQ(pi_->audio.load(), 1u);
  EXPECT_EQ(pi_->audio_ch.load(), 2);
  EXPECT_EQ(audio_changes(), (std::vector<std::string>{"audio_channel 2"}));

  // A channel without audio under the cursor: item 96 off, nothing else.
  EXPECT_EQ(proc_cmd_cursor(pi_, PLAY_CTL_KEY_UP), 0);
  EXPECT_EQ(pi_->cursor_ch.load(), 0);
  EXPECT_EQ(proc_cmd_audio(pi_), 0);
  EXPECT_EQ(skbd_last_state(96), 0);
  EXPECT_EQ(pi_->audio.load(), 1u);
  EXPECT_EQ(pi_->audio_ch.load(), 2);
  EXPECT_TRUE(audio_changes().empty());

  // ENTER hides it; with no channel alone and no cursor AUDIO does nothing.
  EXPECT_EQ(proc_cmd_cursor(pi_, PLAY_CTL_KEY_ENTER), 0);
  EXPECT_EQ(pi_->cursor_mode.load(), 0u);
  EXPECT_EQ(pi_->cursor_ch.load(), -1);
  skbd_send_state(96, 1);
  EXPECT_EQ(proc_cmd_audio(pi_), 0);
  EXPECT_EQ(skbd_last_state(96), 0);
  EXPECT_TRUE(audio_changes().empty());
  // A cursor on an empty tile names no channel either.
  pi_->cursor_mode = 1;
  pi_->cursor_ch = -1;
  EXPECT_EQ(proc_cmd_audio(pi_), 0);
  EXPECT_TRUE(audio_changes().empty());
  pi_->cursor_mode = 0;

  EXPECT_EQ(proc_cmd_cursor(pi_, 40), 0) << "an unknown key is traced";
  setstat_op_mode(OP_MODE_SEARCH);
  EXPECT_EQ(proc_cmd_cursor(pi_, PLAY_CTL_KEY_ENTER), -1);
  setstat_op_mode(OP_MODE_PLAYBACK);
  pi_->play_layout = 3;
  EXPECT_EQ(proc_cmd_cursor(pi_, PLAY_CTL_KEY_ENTER), -1);
  EXPECT_EQ(pi_->cursor_mode.load(), 0u);
}

// The audio set-up other commands run: the channel shown alone is heard
// (whatever a cursor left over names); no channel alone mutes, stopping the
// audio decoder only in the playback operating mode.
TEST_F(play_control_test, AudioSetUpOfOtherCommands) {
  pi_->cmd.code = cmd_mode;
  pi_->sel_ch = 2;
  pi_->cursor_mode = 1;
  pi_->cursor_ch = 1;
  EXPECT_EQ(play_audio_setup(pi_), 0);
  EXPECT_EQ(pi_->audio.load(), 1u);
  EXPECT_EQ(pi_->audio_ch.load(), 2);
  EXPECT_EQ(skbd_last_state(96), 1);
  EXPECT_EQ(audio_changes(), (std::vector<std::string>{"audio_decoder 1", "audio_pb 1", "audio_channel 2"}));
  pi_->sel_ch = -1;
  pi_->cursor_mode = 0;
  setstat_op_mode(OP_MODE_SEARCH);
  EXPECT_EQ(play_audio_setup(pi_), 0);
  EXPECT_EQ(pi_->audio.load(), 0u);
  EXPECT_EQ(pi_->audio_ch.load(), -1);
  EXPECT_EQ(skbd_last_state(96), 0);
  EXPECT_EQ(audio_is_on(), 0);
  EXPECT_TRUE(audio_changes().empty()) << "outside playback only the flag";
  setstat_op_mode(OP_MODE_PLAYBACK);
  pi_->sel_ch = 2;
  play_audio_setup(pi_);
  audio_changes();
  pi_->sel_ch = -1;
  EXPECT_EQ(play_audio_setup(pi_), 0);
  EXPECT_EQ(audio_changes(), (std::vector<std::string>{"audio_decoder 0", "audio_pb 0"}));
}

}  // namespace
