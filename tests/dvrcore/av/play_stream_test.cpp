// The player task with the real data reader on recordings built byte by byte
// by the recording fixture, and the codec driver over the simulated chip.
// Commands go into the player's slot as the player interface puts them; what
// the decoder took is read from the chip's decoded log and judged against
// play_model.py, which reads the same stream and index files.
#include <semaphore.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_api_testing.h"
#include "hal_codec_at2041_dec_testing.h"
#include "hal_codec_at2041_vft.h"
#include "kshim.h"
#include "main_controller_testing.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_osg_draw.h"
#include "mid_osg_live.h"
#include "mid_osg_tvia.h"
#include "mid_storage_main_testing.h"
#include "mid_util_variant_testing.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "plat_thread_testing.h"
#include "plat_wait.h"
#include "play_api.h"
#include "play_black_screen_testing.h"
#include "play_data_read_testing.h"
#include "play_stream_testing.h"
#include "play_task_fixture.h"
#include "rec_avwriter.h"
#include "sim_at2041.h"
#include "sim_clock.h"
#include "sim_codec.h"
#include "sim_disks.h"
#include "sim_display.h"
#include "sim_micom.h"
#include "sim_storage_cmds.h"
#include "test_control_spy.h"
#include "test_play_frames.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_screen.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr uint32_t kT0PlayStream = play_task_fixture::kT0;  // an hour start
constexpr uint32_t kSecondsPlayStream = 30;
constexpr uint64_t kMiBPlayStream = 1 << 20;
const std::string kStream = "/mnt/hda3/MPEG_STREAM";
constexpr uint32_t kLongAt = kT0PlayStream + 12;  // camera 1's long I-picture
constexpr uint32_t kLongFramePlayStream = 150000;
constexpr unsigned kQuietAfterStopMs = 1000;  // board time a stopped player is watched

// The writer's offset in the stream file as a test sets it.
std::atomic<uint64_t> s_writer_offset_play_stream{REC_OFFSET_NONE};
uint64_t writer_offset_play_stream(const char* fname) {
  return kStream == fname ? s_writer_offset_play_stream.load() : REC_OFFSET_NONE;
}

// A decoded picture or block, from the first piece of its packet on.
struct taken {
  int ch;
  char kind;
  uint64_t pts;
  uint32_t tc;
  uint32_t len;  // all pieces
  uint16_t trick;
  int pieces;
};

class play_task_test : public play_task_fixture {
 protected:
  void SetUp() override {
    play_task_fixture::SetUp();
    if (HasFatalFailure()) return;
    s_writer_offset_play_stream = REC_OFFSET_NONE;
    drm_test_set_rec_offset_source(writer_offset_play_stream);
  }
  void after_tasks_stopped() override { drm_test_set_rec_offset_source(nullptr); }

  // One disk, cameras of `mask` (0 and 1 at most) from kT0 for kSeconds:
  // two groups of an I- and a P-picture a second; no audio.  Camera 1's
  // I-picture of second kLongAt is long (three pieces).
  void record(uint16_t mask) {
    sim_disk_spec d;
    d.node = "hda";
    d.hddsize = 16 * kMiBPlayStream;
    ASSERT_EQ(sim_disk_add(d), 0);
    recfx::recording r("/mnt/hda");
    r.pad_to_units(true);
    r.set_mode(1, mask, kT0PlayStream);
    for (uint32_t s = kT0PlayStream; s < kT0PlayStream + kSecondsPlayStream; ++s)
      for (uint32_t half : {0u, 500000u}) {
        for (int c = 0; c < 2; ++c)
          if (mask & (1 << c))
            r.video(c, s, half + 100000 + c * 1000, 1,
                    s == kLongAt && c == 1 && half == 0 ? kLongFramePlayStream : 1024);
        for (int c = 0; c < 2; ++c)
          if (mask & (1 << c)) r.video(c, s, half + 300000 + c * 1000, 2, 250 + 2 * c);
      }
    r.close(kT0PlayStream + kSecondsPlayStream);
    r.write();
    check_mounted_hdds();
    hddman_install_hdd();
    hddman_setup_active_hdd_count();
    build_evelist();
    start_tasks();
  }
  void new_play(std::vector<int> chans, uint32_t sec, uint32_t mode = PLAY_MODE_DISKS) {
    ASSERT_EQ(wait_cmdq(1, "test"), 0);
    player_cmd* c = get_player_cmd_slot();
    *c = player_cmd{};
    c->code = cmd_new_play;
    c->arg = -1;
    c->ch_count = static_cast<uint32_t>(chans.size());
    for (int& e : c->enc_ch) e = -1;
    for (size_t i = 0; i < chans.size(); ++i) c->enc_ch[i] = chans[i];
    c->play_mode = mode;
    c->start_time = {static_cast<int32_t>(sec), 0};
    notify_player_cmd();
    ASSERT_TRUE(test_eventually([] { return !is_cmd_pending(); }));
  }
  // The backup file /mnt/sda1/bk/good.bu: one I-frame of camera 1 at {b, 0}
  // and the end code, with its index.
  void one_picture_backup(uint32_t b) {
    plat_mkdirs("/mnt/sda1/bk", 0755);
    recfx::packet p;
    p.time = b;
    p.length = 1024;
    std::vector<uint8_t> bytes = recfx::packet_bytes(p);
    bytes.insert(bytes.end(), recfx::END_CODE, recfx::END_CODE + 4);
    test_sandbox::write_file(sb_.host("/mnt/sda1/bk/good.bu"), std::string(bytes.begin(), bytes.end()));
    recfx::write_index("/mnt/sda1/bk/good.db2", {{b, 0, 0, 0, 0}});
  }
  static bool state_is(uint32_t st) {
    return test_eventually([st] { return get_play_state() == st; }, std::chrono::seconds(60));
  }

  // The decoded log folded into packets (first pieces and their followers).
  std::vector<taken> decoded() {
    std::vector<taken> out;
    for (const sim_at2041_decoded& d : chip_->decoded()) {
      if (d.first) {
        out.push_back({d.ch, d.kind, d.pts, d.tc, d.len, d.trick, 1});
      } else if (!out.empty()) {
        out.back().len += d.len;
        ++out.back().pieces;
      }
    }
    return out;
  }
  size_t pictures() {
    size_t n = 0;
    for (const taken& t : decoded()) n += t.kind != 'A';
    return n;
  }
  // The decoded log once the decoder has taken what was handed to the driver
  // before a pause: the player's state turns first, and a slow machine's
  // decoder lags.
  std::vector<taken> settled_decoded() {
    std::vector<taken> got = decoded();
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::vector<taken> now = decoded();
      if (now.size() == got.size()) break;
      got = std::move(now);
    }
    return got;
  }
  // Waits until the decoder has taken `n` pictures and takes no more for a
  // moment.
  bool pictures_settle_at(size_t n) {
    if (!test_eventually([&] { return pictures() >= n; })) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return pictures() == n;
  }

  // Header fields of the stored packet at a stream offset (the file is read
  // once: it does not change while a test plays it).
  recfx::header_fields header_at(uint64_t off) {
    if (file_.empty()) file_ = test_sandbox::read_file(sb_.host(kStream));
    return recfx::decode_header(reinterpret_cast<const uint8_t*>(file_.data()) + off);
  }
  std::string index_file() const { return sb_.host("/mnt/hda1/" + std::to_string(kT0PlayStream) + ".db2"); }
  // What taken entries are as model packets: channel, kind and stamp.
  static std::string describe(int ch, char kind, uint64_t pts) {
    return "ch" + std::to_string(ch) + " " + kind + " " + std::to_string(pts);
  }
  std::string describe_header(const recfx::header_fields& h) {
    const bool audio = (h.start_code & 0xFFF0) == 0x1C0;
    const char kind = audio ? 'A' : "?IPB"[h.picture_type & 3];
    return describe(static_cast<int>(h.start_code & 15), kind, h.pts);
  }
  std::vector<std::string> described(const std::vector<taken>& t, size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < t.size(); ++i) out.push_back(describe(t[i].ch, t[i].kind, t[i].pts));
    return out;
  }
  // Pictures the decoder held from before a command carry the trick word
  // they were written with: the first one written with `trick` from `from`.
  static size_t written_with(const std::vector<taken>& t, size_t from, uint16_t trick) {
    while (from < t.size() && t[from].trick != trick) ++from;
    return from;
  }
  // The model's normal play from a stream offset to the end.
  std::vector<std::string> model_speed1(uint32_t mask, uint64_t from) {
    std::vector<std::string> out;
    for (const test_model_frame& f : test_model_frames(
             test_python("tests/dvrcore/av/play_model.py",
                         {"speed1", std::to_string(mask), "-1", sb_.host(kStream) + ":" + std::to_string(from)})))
      out.push_back(describe_header(header_at(f.offset)));
    return out;
  }
  // The model's fast play from the item of `first` (a taken I-picture).
  std::vector<std::string> model_fast(uint32_t mask, int speed, const taken& first) {
    const test_model_key k = key_of(first);
    std::vector<std::string> out;
    for (const test_model_key& m : test_model_keys(test_python(
             "tests/dvrcore/av/play_model.py", {"fast", std::to_string(mask), std::to_string(speed),
                                                std::to_string(k.sec), std::to_string(k.usec), index_file()})))
      out.push_back(describe_header(header_at(m.offset)));
    return out;
  }
  // The index item of a taken I-picture (by channel and stamp).
  test_model_key key_of(const taken& t) {
    for (const recfx::index_item& it : recfx::read_index("/mnt/hda1/" + std::to_string(kT0PlayStream) + ".db2"))
      if (it.channel == static_cast<uint32_t>(t.ch) && header_at(it.offset).pts == t.pts)
        return {t.ch, it.sec, it.usec, it.offset};
    ADD_FAILURE() << "no item for " << describe(t.ch, t.kind, t.pts);
    return {};
  }

  std::string file_;
};

// Two runs of packets, with the first difference named.  A run that ended
// in the pause at the end of the data lacks what the decoder's three input
// buffers still hold.
void expect_same(const std::vector<std::string>& have, const std::vector<std::string>& want) {
  EXPECT_LE(have.size(), want.size());
  EXPECT_GE(have.size() + 3, want.size());
  for (size_t i = 0; i < have.size() && i < want.size(); ++i)
    if (have[i] != want[i]) {
      ADD_FAILURE() << "at " << i << ": " << have[i] << " instead of " << want[i];
      return;
    }
}

// A new play starts with a video I-picture of a searched channel after the
// decoder's set-up; at normal speed the decoder then takes exactly the file's
// packets of the searched channels in order (a long picture in three pieces),
// and at the end of the data the player pauses on the last picture.
TEST_F(play_task_test, NewPlayThenNormalPlayToTheEnd) {
  record(0x3);
  chip_->clear_logs();
  new_play({0, 1}, kT0PlayStream + 5);
  ASSERT_TRUE(state_is(PLAY_ST_PAUSED)) << "the end of the data";
  const std::vector<test_model_key> first = test_model_keys(
      test_python("tests/dvrcore/av/play_model.py", {"first", "3", std::to_string(kT0PlayStream + 5), index_file()}));
  ASSERT_EQ(first.size(), 1u);
  const std::vector<taken> got = settled_decoded();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].kind, 'I');
  EXPECT_EQ(describe(got[0].ch, 'I', got[0].pts), describe_header(header_at(first[0].offset)));
  EXPECT_EQ(got[0].trick, 0x100) << "normal play";
  // The set-up came before: decoder start, the trick word of normal play.
  const std::string cmds = sim_codec_command_lines(chip_->commands());
  EXPECT_NE(cmds.find("9005 0003"), std::string::npos);
  EXPECT_NE(cmds.find("9021 0100"), std::string::npos);

  const std::vector<std::string> want = model_speed1(0x3, first[0].offset);
  const std::vector<std::string> have = described(got);
  expect_same(have, want);
  int long_ones = 0;
  for (const taken& t : got)
    if (t.pieces > 1) {
      ++long_ones;
      EXPECT_EQ(t.pieces, 3);
      EXPECT_EQ(t.len, kLongFramePlayStream);
      EXPECT_EQ(t.tc, kLongAt);
    }
  EXPECT_EQ(long_ones, 1);
  EXPECT_EQ(chip_->trick_word(), 0x180) << "paused";
  EXPECT_EQ(get_play_speed(), 1);
  // Paused: the watchdog is not armed.
  for (int i = 0; i < CODEC_WATCHDOG_CHECKS + 5; ++i) ASSERT_EQ(codec_watchdog_check(), 1);
  // Nothing more is taken while paused.
  EXPECT_TRUE(pictures_settle_at(got.size()));
}

// Fast forward and fast backward: I-pictures only, per channel strictly
// rising or falling, the ones the reader's selection rule picks; frames the
// reader had queued before are dropped by their sync code.
TEST_F(play_task_test, FastForwardAndBackward) {
  record(0x3);
  chip_->set_decoder_pace(1);  // real time: a command finds the playback going
  new_play({0, 1}, kT0PlayStream + 2);
  ASSERT_TRUE(test_eventually([&] { return pictures() >= 2; }));
  command(cmd_pause, 1, -1);
  ASSERT_EQ(get_play_state(), PLAY_ST_PAUSED);
  const size_t before = decoded().size();
  {
    size_t from = decoded().size();
    command(cmd_ff, 8);
    ASSERT_EQ(get_play_state(), PLAY_ST_FF);
    ASSERT_TRUE(state_is(PLAY_ST_PAUSED)) << "the end of the data";
    const std::vector<taken> got = decoded();
    from = written_with(got, from, 0x100 | 1 << 5 | 3);
    ASSERT_GT(got.size(), from + 2);
    std::map<int, uint64_t> last;
    for (size_t i = from; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, 'I') << i;
      EXPECT_EQ(got[i].trick, 0x100 | 1 << 5 | 3) << "fast, forward, 2^3";
      if (last.count(got[i].ch)) {
        EXPECT_GT(got[i].pts, last[got[i].ch]);
      }
      last[got[i].ch] = got[i].pts;
    }
    expect_same(described(got, from), model_fast(0x3, 8, got[from]));
  }
  EXPECT_GT(decoded().size(), before);
  // From the end backward at 4.
  size_t from = decoded().size();
  command(cmd_fb, -4);
  EXPECT_EQ(get_play_speed(), -4);
  ASSERT_TRUE(test_eventually([&] { return get_play_state() == PLAY_ST_PAUSED && decoded().size() > from + 5; }));
  const std::vector<taken> got = decoded();
  from = written_with(got, from, 0x100 | 1 << 5 | 1 << 4 | 2);
  ASSERT_GT(got.size(), from + 2);
  std::map<int, uint64_t> last;
  for (size_t i = from; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, 'I') << i;
    EXPECT_EQ(got[i].trick, 0x100 | 1 << 5 | 1 << 4 | 2) << "fast, backward, 2^2";
    if (last.count(got[i].ch)) {
      EXPECT_LT(got[i].pts, last[got[i].ch]);
    }
    last[got[i].ch] = got[i].pts;
  }
  expect_same(described(got, from), model_fast(0x3, -4, got[from]));
}

// Single steps on one channel: five forward are exactly the next five
// pictures in file order, three backward three I-pictures falling from the
// second shown; step_turn marks the turns.
TEST_F(play_task_test, SingleSteps) {
  record(0x1);
  chip_->set_decoder_pace(1);
  new_play({0}, kT0PlayStream + 10);
  ASSERT_TRUE(test_eventually([&] { return pictures() >= 3; }));
  command(cmd_pause, 1, -1);
  command(cmd_next);
  EXPECT_EQ(get_pi()->step_turn.load(), 0u) << "forward after normal play";
  command(cmd_pause, 1, -1);
  EXPECT_EQ(get_play_state(), PLAY_ST_PAUSED);
  ASSERT_TRUE(test_eventually([&] { return !chip_->message_out(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<taken> base = decoded();
  const size_t n0 = base.size();
  // The file's pictures of camera 0 in order.
  const std::vector<std::string> file = model_speed1(0x1, 0);
  const std::string last_shown = describe(base.back().ch, base.back().kind, base.back().pts);
  size_t at = 0;
  while (at < file.size() && file[at] != last_shown) ++at;
  ASSERT_LT(at, file.size());
  for (int i = 1; i <= 5; ++i) {
    command(cmd_next);
    ASSERT_TRUE(pictures_settle_at(n0 + static_cast<size_t>(i))) << "step " << i;
  }
  std::vector<taken> got = decoded();
  const std::vector<std::string> five = described(got, n0);
  EXPECT_EQ(five, std::vector<std::string>(file.begin() + long(at) + 1, file.begin() + long(at) + 6));
  // Back: three I-pictures falling from the second shown.
  for (int i = 1; i <= 3; ++i) {
    command(cmd_prev);
    EXPECT_EQ(get_pi()->step_turn.load(), i == 1 ? 1u : 0u) << i;
    ASSERT_TRUE(test_eventually([&] { return decoded().size() >= n0 + 5 + static_cast<size_t>(i); })) << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  got = decoded();
  ASSERT_GE(got.size(), n0 + 8);
  const std::vector<taken> back(got.end() - 3, got.end());
  uint64_t prev_pts = got[n0 + 4].pts;
  for (const taken& t : back) {
    EXPECT_EQ(t.kind, 'I');
    EXPECT_EQ(t.trick, 0x100 | 3 << 5 | 1 << 4) << "step, backward";
    EXPECT_LT(t.pts, prev_pts);
    prev_pts = t.pts;
  }
}

// The end of the data while the writer still writes: the player pauses on
// the last picture; PLAY goes on once more is written.
TEST_F(play_task_test, EndOfDataThenPlayGoesOnWithNewData) {
  record(0x3);
  // The writer has written up to second kT0 + 20.
  const std::vector<test_model_frame> all =
      test_model_frames(test_python("tests/dvrcore/av/play_model.py", {"speed1", "3", "-1", sb_.host(kStream) + ":0"}));
  uint64_t cut = 0;
  for (const test_model_frame& f : all)
    if (header_at(f.offset).time == kT0PlayStream + 20) {
      cut = f.offset;
      break;
    }
  ASSERT_GT(cut, 0u);
  s_writer_offset_play_stream = cut;
  new_play({0, 1}, kT0PlayStream + 15);
  ASSERT_TRUE(state_is(PLAY_ST_PAUSED));
  // The pieces already handed to the driver are still taken after the
  // pause; then nothing more comes.
  const std::vector<taken> got = settled_decoded();
  ASSERT_FALSE(got.empty());
  EXPECT_LT(got.back().tc, kT0PlayStream + 20);
  const size_t n = got.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(decoded().size(), n) << "paused on the last picture";
  s_writer_offset_play_stream = REC_OFFSET_NONE;
  command(cmd_play);
  ASSERT_TRUE(test_eventually(
      [&] { return decoded().size() > n && decoded().back().tc == kT0PlayStream + kSecondsPlayStream - 1; }));
  ASSERT_TRUE(state_is(PLAY_ST_PAUSED));
}

// Stop, system pause and the overwrite notice.
TEST_F(play_task_test, StopSystemPauseAndOverwrite) {
  record(0x3);
  chip_->set_decoder_pace(1);
  struct stop_case {
    const char* name;
    int pb_on;
    uint32_t want;
  };
  const stop_case cases[] = {
      {"stop: the live screen back", 0, PLAY_ST_STOPPED},
      {"stop with the search screen over the playback", 1, PLAY_ST_PAUSED},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.name);
    new_play({0, 1}, kT0PlayStream + 2);
    ASSERT_TRUE(test_eventually([&] { return pictures() >= 2; }));
    setstat_pb_on(c.pb_on);
    setstat_mux_mode(9);
    command(cmd_stop);
    EXPECT_EQ(get_play_state(), c.want);
    EXPECT_EQ(getstat_mux_mode(), c.pb_on ? 9 : 1);
    EXPECT_EQ(chip_->trick_word(), 0x180);
    setstat_pb_on(0);
  }
  // cmd_next in state 4 does nothing; stop of a stopped playback neither.
  command(cmd_play);
  EXPECT_EQ(get_play_state(), PLAY_ST_PLAYING);
  command(cmd_next);
  EXPECT_EQ(get_play_state(), PLAY_ST_PLAYING);
  test_spy_seen().clear();
  command(cmd_system_pause);
  EXPECT_EQ(get_play_state(), PLAY_ST_IDLE);
  const std::vector<dvr_message> paused = test_spy_taken(msg_sub_system_paused);
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(paused[0].p1, 1u);
  // The overwrite notice releases the recorder's semaphore.
  new_play({0, 1}, kT0PlayStream + 2);
  plat_sema rm;
  ASSERT_EQ(wait_cmdq(1, "test"), 0);
  get_player_cmd_slot()->code = cmd_rec_overwrite;
  get_player_cmd_slot()->arg = -1;
  get_player_cmd_slot()->rmfile_sem = &rm;
  notify_player_cmd();
  ASSERT_TRUE(test_eventually([] { return !is_cmd_pending(); }));
  EXPECT_TRUE(rm.try_wait());
  EXPECT_EQ(get_play_state(), PLAY_ST_IDLE);
  // A SEARCH key's pause opens the search screen once the slot is free.
  new_play({0, 1}, kT0PlayStream + 2);
  test_spy_seen().clear();
  command(cmd_pause, 1, 22);
  EXPECT_EQ(test_spy_taken(msg_search_display).size(), 1u);
}

// STOP brings the live screen back; the player draws no playback clock over
// it afterwards.
TEST_F(play_task_test, NoPlaybackClockOverTheLiveScreenAfterStop) {
  // The stop waits a bounded time for the black-screen task: on the gated
  // board clock that wait cannot run out while the task still has work to
  // do, however slow the machine (the fake clock would let it pass in no
  // machine time).  At the scale of 1 the simulated chip and
  // microcontroller, which pace on the machine's time, answer the black-screen
  // task within its board time.  The board's date stays the fixture's.
  const auto gated = std::make_shared<sim_gated_clock>(1);
  plat_set_clock(gated);
  const timeval start{static_cast<time_t>(kT0PlayStream) + 3000, 0};
  ASSERT_EQ(gated->set_wall(&start), 0);
  static std::mutex mu;
  static std::vector<std::string> drawn;
  {
    std::lock_guard<std::mutex> g(mu);
    drawn.clear();
  }
  static const play_display_hooks hooks = {nullptr,
                                           nullptr,
                                           nullptr,
                                           [](time_t) {
                                             std::lock_guard<std::mutex> g(mu);
                                             drawn.push_back("clock");
                                           },
                                           nullptr,
                                           nullptr,
                                           [] {
                                             std::lock_guard<std::mutex> g(mu);
                                             drawn.push_back("live");
                                           }};
  play_set_display_hooks(&hooks);
  record(0x3);
  chip_->set_decoder_pace(1);
  new_play({0, 1}, kT0PlayStream + 2);
  ASSERT_TRUE(test_eventually([&] { return pictures() >= 2; }));
  setstat_pb_on(0);
  command(cmd_stop);
  EXPECT_EQ(get_play_state(), PLAY_ST_STOPPED);
  // A second of board time: past the black screen and many turns of the
  // player's loop, each of which had its chance to draw a clock.
  plat_msleep(kQuietAfterStopMs);
  // The tasks read the hooks unlocked: they end before the hooks go.
  play_test_stop(free_decoder);
  black_screen_test_stop(bs_q_);
  play_set_display_hooks(nullptr);
  std::lock_guard<std::mutex> g(mu);
  const auto live = std::find(drawn.rbegin(), drawn.rend(), std::string("live"));
  ASSERT_NE(live, drawn.rend()) << "the live screen was restored";
  EXPECT_EQ(live, drawn.rbegin()) << "a playback clock was drawn after the live screen came back";
}

// While a decoder write waits the codec watchdog runs; a write that stays
// blocked for the watchdog's limit is reported.
TEST_F(play_task_test, WatchdogArmedAroundDecoderWrites) {
  record(0x3);
  chip_->set_decoder_pace(1);
  new_play({0, 1}, kT0PlayStream + 2);
  ASSERT_TRUE(test_eventually([&] { return pictures() >= 2; }));
  // Pause the chip under the player's feet: its next write stays blocked.
  chip_->set_decoder_pace(0.0001);
  bool fired = false;
  for (int tries = 0; tries < 2000 && !fired; ++tries) {
    for (int i = 0; i <= CODEC_WATCHDOG_CHECKS && !fired; ++i) fired = codec_watchdog_check() == -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(fired);
  chip_->set_decoder_pace(0);
}

// The earlier build watches the player's progress: paused at the end of the
// data it was reset (no comparison ever fires); a write blocked while
// playing stops the progress, and the watchdog fires.
TEST_F(play_task_test, EarlierBuildWatchesThePlayersProgress) {
  dvr_build_set_for_test(dvr_build_kind::earlier);
  record(0x3);
  new_play({0, 1}, kT0PlayStream + 5);
  ASSERT_TRUE(state_is(PLAY_ST_PAUSED)) << "the end of the data";
  ASSERT_TRUE(test_eventually([] { return codec_watchdog_progress() == 0; })) << "reset when it stops to wait";
  for (int i = 0; i < 3 * CODEC_WATCHDOG_CHECKS; ++i) ASSERT_GE(codec_watchdog_check(), 0) << i;

  chip_->set_decoder_pace(1);
  new_play({0, 1}, kT0PlayStream + 2);
  ASSERT_TRUE(test_eventually([&] { return pictures() >= 2; }));
  chip_->set_decoder_pace(0.0001);
  bool fired = false;
  for (int tries = 0; tries < 2000 && !fired; ++tries) {
    for (int i = 0; i <= CODEC_WATCHDOG_CHECKS && !fired; ++i) fired = codec_watchdog_check() == -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(fired);
  chip_->set_decoder_pace(0);
  dvr_build_set_for_test(dvr_build_linked());
}

// No data of the search: the new play gives up once before the oldest
// recording and ends as a stop that never played.
TEST_F(play_task_test, NewPlayWithoutDataGivesUp) {
  record(0x1);
  setstat_mux_mode(11);
  new_play({1}, kT0PlayStream + 5);  // camera 1 recorded nothing
  EXPECT_EQ(get_play_state(), PLAY_ST_STOPPED);
  EXPECT_EQ(getstat_mux_mode(), 1) << "the live layout back";
  EXPECT_TRUE(decoded().empty());
  // The slot is free again.
  EXPECT_EQ(wait_cmdq(0, "test"), 0);
  get_pi()->cmd_sem.post();
}

// A backup file whose index holds nothing of the search at or before the
// time (or that cannot be read at all) gives up on the first try; otherwise
// the new play steps back a second at a time to the picture, as for the
// disks.
TEST_F(play_task_test, BackupNewPlayGivesUpWhenNothingLiesBefore) {
  const uint32_t b = kT0PlayStream + 500;
  one_picture_backup(b);
  start_tasks();
  struct row {
    const char* name;
    int ch;
    uint32_t sec;
    const char* gives_up;  // nullptr: plays
  };
  const row rows[] = {
      {"bk/none", 0, b, "after 1 tries"},      // no such file
      {"../bk/good", 0, b, "after 1 tries"},   // leaves the medium
      {"bk/good", 1, b + 5, "after 1 tries"},  // camera 2 is not in the file
      {"bk/good", 0, b, nullptr},              // its only I-frame, at {b, 0}
      {"bk/good", 0, b + 20, nullptr},         // after its last picture: steps back to it
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " ch" + std::to_string(r.ch) + " at " + std::to_string(r.sec));
    chip_->clear_logs();
    player_cmd* c = test_one_camera_play(r.ch, static_cast<int32_t>(r.sec));
    ASSERT_NE(c, nullptr);
    c->play_mode = PLAY_MODE_BACKUP;
    std::snprintf(c->bu_path, sizeof c->bu_path, "%s", "/mnt/sda1");
    std::snprintf(c->bu_name, sizeof c->bu_name, "%s", r.name);
    testing::internal::CaptureStdout();
    notify_player_cmd();
    const bool done = test_eventually([] { return !is_cmd_pending(); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    if (r.gives_up) {
      EXPECT_NE(out.find(r.gives_up), std::string::npos) << out;
      EXPECT_EQ(get_play_state(), PLAY_ST_IDLE);
      EXPECT_TRUE(decoded().empty());
    } else {
      EXPECT_EQ(out.find("playback cannot start"), std::string::npos) << out;
      // Started and paused at the end of the file (the decoder may still
      // hold its only picture).
      ASSERT_TRUE(state_is(PLAY_ST_PAUSED)) << "the end of the file";
      command(cmd_stop);
      EXPECT_EQ(get_play_state(), PLAY_ST_IDLE);
    }
  }
}

// A playback from a backup medium carries the backup mark at the top left of
// the playback screen, a playback of the recording disks none: the player
// draws its screen through the display's drawing on the simulated chip, and
// the mark is checked against its picture file.
TEST_F(play_task_test, ABackupPlaybackShowsTheBackupMark) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (!sim_png_available()) GTEST_SKIP() << "this build writes no PNG";
  sim_display_mode mode;  // 720 x 480: the mark at (50, 25)
  mode.width = 720;
  mode.height = 480;
  sim_display_install(mode);
  sim_control_register_display();
  ASSERT_EQ(osg_load_bitmaps(0, 0, 0, 0), 0);
  load_live_bitmaps();
  const play_display_hooks hooks = {
      osg_off, osg_on, osg_set_layout_regs, draw_play_clock, draw_play_speed, draw_play_tile_osd, nullptr};
  play_set_display_hooks(&hooks);
  struct restore {
    ~restore() {
      play_set_display_hooks(nullptr);
      setstat_op_mode(OP_MODE_LIVE);
    }
  } restore_after;
  setstat_op_mode(OP_MODE_PLAYBACK);  // as the player's start sets it

  const uint32_t b = kT0PlayStream + 500;
  one_picture_backup(b);
  record(0x1);

  const std::string mark = "bmp 50 25 " + sb_.host("/root/bmp/bk_search.bmp");
  struct row {
    const char* what;
    uint32_t play_mode;
    int32_t sec;
  };
  const row rows[] = {
      {"the recording disks", PLAY_MODE_DISKS, static_cast<int32_t>(kT0PlayStream + 2)},
      {"a backup medium", PLAY_MODE_BACKUP, static_cast<int32_t>(b)},
      {"the recording disks again", PLAY_MODE_DISKS, static_cast<int32_t>(kT0PlayStream + 2)},
  };
  int shot = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    osg_clear_screen();  // as the player's start clears it
    player_cmd* c = test_one_camera_play(0, r.sec);
    ASSERT_NE(c, nullptr);
    c->play_mode = r.play_mode;
    std::snprintf(c->bu_path, sizeof c->bu_path, "%s", "/mnt/sda1");
    std::snprintf(c->bu_name, sizeof c->bu_name, "%s", "bk/good");
    notify_player_cmd();
    ASSERT_TRUE(test_eventually([] { return !is_cmd_pending(); }));
    // The screen is drawn once the black-screen period is over.
    ASSERT_TRUE(test_eventually([] { return !black_screen_busy(); }));
    std::string answer;
    const std::vector<std::string> a = test_screen_probe(sb_.root() + "/mark" + std::to_string(++shot) + ".png",
                                                         {mark, "count 50 25 64 20 eeeeee"}, 0, &answer);
    ASSERT_EQ(a.size(), 2u) << answer;
    if (r.play_mode == PLAY_MODE_BACKUP) {
      EXPECT_EQ(a[0], "0") << "pixels of the backup mark missing";
    } else {
      EXPECT_EQ(a[1], std::to_string(64 * 20)) << "a mark where none belongs";
    }
    command(cmd_stop);
  }
}

// The system gives no thread for the player task: the start says so and
// nothing runs; a later start with a thread runs it.
TEST_F(play_task_test, NoThreadForTheTaskIsAFailedStart) {
  {
    const plat_thread_refusal refuse;
    EXPECT_EQ(play_test_start(fq_.queue(), bs_q_), -1);
  }
  EXPECT_FALSE(play_test_running());
  ASSERT_EQ(play_test_start(fq_.queue(), bs_q_), 0);
  EXPECT_TRUE(play_test_running());
}

}  // namespace
