// The playback data reader on recordings built byte by byte by the recording
// fixture (two disks of the simulated board, three hours, four cameras, one
// of them pausing mid-hour, the newer disk's file still being written) and
// on crafted backup files.  The test thread plays the player: it sends the
// reader's commands and takes the frame queue.  What the reader must deliver
// comes from play_model.py, which reads the same stream and index files.
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main_testing.h"
#include "mid_util_avpacket.h"
#include "plat_fs.h"
#include "play_api.h"
#include "play_black_screen_testing.h"
#include "play_data_read_testing.h"
#include "play_main.h"
#include "play_stream_testing.h"
#include "rec_avwriter.h"
#include "sim_disks.h"
#include "sim_storage_cmds.h"
#include "test_play_frames.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

constexpr uint32_t kH0 = 1'700'002'800;  // an hour start
constexpr uint32_t kH1 = kH0 + 3600;
constexpr uint32_t kH2 = kH1 + 3600;
constexpr uint64_t kMiBPlayDataRead = 1 << 20;
const std::string kStreamA = "/mnt/hda3/MPEG_STREAM";
const std::string kStreamB = "/mnt/hdb3/MPEG_STREAM";
constexpr uint32_t kLongFrame = 150000;

// The writer's offset in hdb's stream file as the tests set it.
std::atomic<uint64_t> s_writer_offset{REC_OFFSET_NONE};
uint64_t writer_offset(const char* fname) { return kStreamB == fname ? s_writer_offset.load() : REC_OFFSET_NONE; }

// One packet the fixture wrote.
struct written {
  int ch;
  bool audio;
  int type;
  uint32_t sec, usec;
  uint64_t offset;
  std::string disk;
};

class play_reader_test : public ::testing::Test {
 protected:
  play_reader_test() : sb_(false) {
    sb_.fake_clock(kH2 + 600);
    sim_storage_install_commands(sb_.runner());
    storage_table_reset();
    hddman_reset();
    evelist_reset();
    drm_test_stop();  // the one the player's start-up left running
    s_writer_offset = REC_OFFSET_NONE;
    drm_test_set_rec_offset_source(writer_offset);
  }
  ~play_reader_test() override {
    drm_test_stop();
    drm_test_set_rec_offset_source(nullptr);
    drm_set_backup_device(nullptr);
    evelist_reset();
    hddman_reset();
    storage_table_reset();
  }

  void disk(const char* node) {
    sim_disk_spec d;
    d.node = node;
    d.hddsize = 16 * kMiBPlayDataRead;
    ASSERT_EQ(sim_disk_add(d), 0);
  }
  void install_and_start() {
    check_mounted_hdds();
    hddman_install_hdd();
    hddman_setup_active_hdd_count();
    build_evelist();
    ASSERT_EQ(drm_test_start(fq_.queue()), 0);
  }

  // Seconds [from, to) of the cameras of `mask`: per camera an audio block,
  // and two groups of an I- and a P-picture a second (audio and P-pictures
  // end inside a 32-byte unit).  A camera's I-picture
  // of second `long_at` is kLongFrame bytes long.
  void seconds(recfx::recording& r, uint32_t from, uint32_t to, uint16_t mask, uint32_t long_at = 0) {
    for (uint32_t s = from; s < to; ++s) {
      for (int c = 0; c < 4; ++c)
        if (mask & (1 << c)) note(r, c, true, 0, s, 50000 + c * 1000, r.audio(c, s, 50000 + c * 1000, 100 + c));
      for (uint32_t half : {0u, 500000u}) {
        for (int c = 0; c < 4; ++c) {
          if (!(mask & (1 << c))) continue;
          const uint32_t len = s == long_at && c == 1 && half == 0 ? kLongFrame : 1024;
          const uint32_t us = half + 100000 + c * 1000;
          note(r, c, false, 1, s, us, r.video(c, s, us, 1, len));
        }
        for (int c = 0; c < 4; ++c) {
          if (!(mask & (1 << c))) continue;
          const uint32_t us = half + 300000 + c * 1000;
          note(r, c, false, 2, s, us, r.video(c, s, us, 2, 250 + c));
        }
      }
    }
  }
  void note(const recfx::recording& r, int ch, bool audio, int type, uint32_t sec, uint32_t usec, uint64_t off) {
    packets_.push_back({ch, audio, type, sec, usec, off, r.prefix()});
  }
  const written& packet_at(const std::string& disk, int ch, bool audio, uint32_t sec, uint32_t usec) const {
    for (const written& w : packets_)
      if (w.disk == disk && w.ch == ch && w.audio == audio && w.sec == sec && w.usec == usec) return w;
    ADD_FAILURE() << "no packet " << ch << " " << sec << "." << usec;
    return packets_.front();
  }

  // hda: camera 3 pauses from H0+3570 to H1+30, the disk fills at H1+60;
  // hdb: goes on to H1+120, then records again from H1+3580 into the third
  // hour; its file is the one being written.
  void two_disks() {
    disk("hda");
    disk("hdb");
    recfx::recording a("/mnt/hda");
    a.pad_to_units(true);
    a.set_mode(1, 0xF, kH0 + 3540);
    seconds(a, kH0 + 3540, kH0 + 3570, 0xF);
    a.set_mode(1, 0x7, kH0 + 3570);
    seconds(a, kH0 + 3570, kH1 + 30, 0x7);
    a.set_mode(1, 0xF, kH1 + 30);
    seconds(a, kH1 + 30, kH1 + 60, 0xF, kH1 + 52);
    a.write();
    recfx::recording b("/mnt/hdb");
    b.pad_to_units(true);
    b.set_mode(1, 0xF, kH1 + 60);
    seconds(b, kH1 + 60, kH1 + 120, 0xF);
    b.set_mode(1, 0, kH1 + 120);
    b.set_mode(1, 0xF, kH1 + 3580);
    seconds(b, kH1 + 3580, kH2 + 20, 0xF);
    b.write();
  }

  // Index files of both disks (host paths).
  std::vector<std::string> index_files() const {
    std::vector<std::string> out;
    for (const char* d : {"/mnt/hda1", "/mnt/hdb1"})
      for (uint32_t h : {kH0, kH1, kH2}) {
        const std::string p = std::string(d) + "/" + std::to_string(h) + ".db2";
        if (plat_exists(p.c_str())) out.push_back(sb_.host(p));
      }
    return out;
  }

  std::vector<test_model_key> model_keys(const std::vector<std::string>& args) const {
    plat_argv a = args;
    for (const std::string& f : index_files()) a.push_back(f);
    return test_model_keys(test_python("tests/dvrcore/av/play_model.py", a));
  }

  int flush(uint32_t mask, uint32_t sec, int speed, uint32_t sync, uint32_t code = PCMD_FLUSH) {
    flush_req r{};
    r.ch_mask = mask;
    r.audio_ch = -1;
    r.speed = speed;
    r.num_ch = __builtin_popcount(mask);
    for (int& t : r.tile_ch) t = -1;
    r.sync_code = sync;
    r.play_mode = PLAY_MODE_DISKS;
    r.sec = static_cast<int32_t>(sec);
    return send_drcmd(code, &r);
  }
  int flush_backup(const char* path, uint32_t sec, uint32_t sync, uint32_t mask = 0xFFFF) {
    flush_req r{};
    r.ch_mask = mask;
    r.audio_ch = 0;
    r.speed = 1;
    r.num_ch = __builtin_popcount(mask);
    r.sync_code = sync;
    r.play_mode = PLAY_MODE_BACKUP;
    std::snprintf(r.backup_path, sizeof r.backup_path, "%s", path);
    r.sec = static_cast<int32_t>(sec);
    return send_drcmd(PCMD_FLUSH, &r);
  }

  bool take(test_frame* f) { return fq_.take(f); }
  std::vector<test_frame> until_eos() { return fq_.until_eos(); }
  static std::vector<test_played_packet> packets_of(const std::vector<test_frame>& frames) {
    return test_packets_of(frames);
  }
  // Bytes of a stream file (read once per test: the files do not change
  // while the reader runs).
  std::vector<uint8_t> file_bytes(const std::string& board_path, uint64_t off, size_t n) {
    std::string& s = files_[board_path];
    if (s.empty()) s = test_sandbox::read_file(sb_.host(board_path));
    if (off + n > s.size()) return {};
    return std::vector<uint8_t>(s.begin() + static_cast<long>(off), s.begin() + static_cast<long>(off + n));
  }
  // Waits until the reader has filled every frame buffer.
  bool queue_full() {
    for (int i = 0; i < 30000 && q_count(fq_.queue()->fq) < PLAY_FRAME_BUFS; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return q_count(fq_.queue()->fq) == PLAY_FRAME_BUFS;
  }
  // Waits until the reader waits for the next flush.
  static bool reader_waits() {
    for (int i = 0; i < 30000 && !drm_test_waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return drm_test_waiting();
  }

  test_sandbox sb_;
  test_frame_queue fq_;
  std::vector<written> packets_;
  std::map<std::string, std::string> files_;
};

// Normal play from a time: the first I-frame at or after it answers the
// flush; then exactly the stream's packets of the chosen cameras and the
// audio of every camera, in file order, across the hour and onto the next
// disk, long pictures in pieces, up to the writer's offset; a later flush
// goes on past it to the end of the recordings.
TEST_F(play_reader_test, NormalPlayDeliversTheFilesPacketsUpToTheWriter) {
  two_disks();
  const written& stop_at = packet_at("/mnt/hdb", 0, true, kH1 + 100, 50000);
  s_writer_offset = stop_at.offset;
  install_and_start();
  EXPECT_EQ(get_play_hour(), -1) << "nothing open";

  ASSERT_EQ(flush(0x3, kH1 + 50, 1, 7), 0);
  const std::vector<test_model_key> first = model_keys({"first", "3", std::to_string(kH1 + 50)});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].sec, kH1 + 50);
  const std::vector<test_frame> frames = until_eos();
  const std::vector<test_played_packet> got = packets_of(frames);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].first_flags, FRM_INFO_FLUSH | FRM_INFO_LAST | static_cast<uint32_t>(first[0].ch));
  EXPECT_EQ(got[0].sync, 7u);
  EXPECT_EQ(got[0].bytes, file_bytes(kStreamA, first[0].offset, got[0].bytes.size()));
  EXPECT_EQ(frames.back().sync, 0u) << "the flush was answered already";
  EXPECT_EQ(frames.back().len, 0u);

  const std::vector<std::string> want =
      test_lines(test_python("tests/dvrcore/av/play_model.py",
                             {"speed1", "3", std::to_string(stop_at.offset),
                              sb_.host(kStreamA) + ":" + std::to_string(first[0].offset), sb_.host(kStreamB) + ":0"}));
  ASSERT_EQ(got.size(), want.size());
  int long_frames = 0, audio = 0, on_b = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    std::istringstream in(want[i]);
    std::string word;
    int file = 0;
    uint64_t off = 0;
    uint32_t len = 0;
    in >> word >> file >> off >> len;
    const std::string& path = file == 0 ? kStreamA : kStreamB;
    on_b += file;
    ASSERT_EQ(got[i].bytes, file_bytes(path, off, len)) << want[i];
    EXPECT_TRUE(got[i].last_flags & FRM_INFO_LAST);
    if (i > 0) {
      EXPECT_EQ(got[i].first_flags & FRM_INFO_FLUSH, 0u);
    }
    if (!got[i].video()) {
      ++audio;
      EXPECT_EQ(got[i].pieces, std::vector<uint32_t>{len});
      EXPECT_EQ(got[i].first_flags, FRM_INFO_LAST);
    } else {
      EXPECT_EQ(got[i].first_flags & FRM_INFO_CHANNEL, static_cast<uint32_t>(got[i].ch()));
      EXPECT_TRUE((1 << got[i].ch()) & 0x3) << want[i];
    }
    if (len == kLongFrame) {
      ++long_frames;
      EXPECT_EQ(got[i].pieces, (std::vector<uint32_t>{65536, 65536, kLongFrame - 2 * 65536}));
      EXPECT_EQ(got[i].first_flags & FRM_INFO_LAST, 0u);
      EXPECT_EQ(got[i].last_flags, FRM_INFO_LAST | 1u);
    }
  }
  EXPECT_EQ(long_frames, 1);
  EXPECT_GT(audio, 0);
  EXPECT_GT(on_b, 0) << "went on to the next disk";
  EXPECT_EQ(got.back().time(), kH1 + 99) << "the last whole packet before the writer's offset";
  EXPECT_EQ(get_play_hour(), static_cast<int32_t>(kH1));

  // The writer has moved on: play again from the picture the player paused on.
  s_writer_offset = REC_OFFSET_NONE;
  ASSERT_TRUE(reader_waits());
  ASSERT_EQ(flush(0x3, kH1 + 99, 1, 8), 0);
  const std::vector<test_played_packet> more = packets_of(until_eos());
  const written& resume = packet_at("/mnt/hdb", 0, false, kH1 + 99, 100000);
  const std::vector<std::string> rest =
      test_lines(test_python("tests/dvrcore/av/play_model.py",
                             {"speed1", "3", "-1", sb_.host(kStreamB) + ":" + std::to_string(resume.offset)}));
  ASSERT_EQ(more.size(), rest.size());
  EXPECT_EQ(more.front().sync, 8u);
  EXPECT_EQ(more.back().time(), kH2 + 19) << "into the third hour, to the end of the recordings";
  EXPECT_EQ(get_play_hour(), static_cast<int32_t>(kH2));
}

// Fast play: exactly the I-frames the selection rule picks (one per camera
// when more than the interval x speed lies since the last one shown), across
// the hour and the disk, both directions; the end of the oldest recording
// ends backward play with the 'B' line.
TEST_F(play_reader_test, FastPlayShowsTheKeysOfTheSelectionRule) {
  two_disks();
  install_and_start();
  struct row {
    uint32_t mask;
    int speed;
    uint32_t from;
    const char* line;
  };
  const row rows[] = {
      {0xF, 8, kH0 + 3545, "FRM_INFO_EOS()"},   // four cameras: > 1,072,000 us apart
      {0x1, -2, kH1 + 70, "FRM_INFO_BOS()"},    // back over the disk and the hour to the oldest
      {0x6, 64, kH0 + 3541, "FRM_INFO_EOS()"},  // > 8,576,000 us
  };
  uint32_t sync = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.speed);
    ASSERT_TRUE(reader_waits());
    testing::internal::CaptureStderr();
    ASSERT_EQ(flush(r.mask, r.from, r.speed, sync), 0);
    const std::vector<test_played_packet> got = packets_of(until_eos());
    ASSERT_TRUE(reader_waits());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(r.line), std::string::npos) << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    const std::vector<test_model_key> first = model_keys({"first", std::to_string(r.mask), std::to_string(r.from)});
    ASSERT_EQ(first.size(), 1u);
    const std::vector<test_model_key> want = model_keys({"fast", std::to_string(r.mask), std::to_string(r.speed),
                                                         std::to_string(first[0].sec), std::to_string(first[0].usec)});
    ASSERT_EQ(got.size(), want.size());
    ASSERT_GT(want.size(), 5u);
    for (size_t i = 0; i < want.size(); ++i) {
      const std::string& path =
          want[i].offset < 16 * kMiBPlayDataRead && got[i].time() < kH1 + 60 ? kStreamA : kStreamB;
      EXPECT_EQ(got[i].ch(), want[i].ch) << i;
      EXPECT_EQ(got[i].time(), want[i].sec) << i;
      EXPECT_EQ(pkt_picture_type(got[i].bytes.data()), PKT_TYPE_I);
      EXPECT_EQ(got[i].bytes, file_bytes(path, want[i].offset, got[i].bytes.size())) << i;
    }
    EXPECT_EQ(got[0].sync, sync);
    if (r.speed < 0) {
      EXPECT_EQ(got.back().time(), kH0 + 3540) << "the oldest recording";
    }
    ++sync;
  }
  EXPECT_FALSE(plat_exists("/root/error/not_I_only"));
}

// One camera that pauses while the others go on: once another camera's
// I-frame lies more than 15 seconds past the last picture, the reader jumps
// to the camera's next recorded I-frame.  A damaged header jumps one second.
TEST_F(play_reader_test, JumpsOverAPauseOfTheCameraAndOverABadHeader) {
  two_disks();
  // Damage the header of camera 0's P-picture at H0+3550.3.
  const written& bad = packet_at("/mnt/hda", 0, false, kH0 + 3550, 300000);
  {
    std::fstream f(sb_.host(kStreamA), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(bad.offset));
    f.write("JUNK", 4);
  }
  install_and_start();

  ASSERT_EQ(flush(0x8, kH0 + 3565, 1, 1), 0);
  std::vector<test_played_packet> got = packets_of(until_eos());
  std::vector<std::pair<uint32_t, int>> video;  // time, camera
  for (const test_played_packet& d : got)
    if (d.video()) video.push_back({d.time(), d.ch()});
  ASSERT_GT(video.size(), 20u);
  size_t gap = 0;
  for (size_t i = 0; i < video.size(); ++i) {
    EXPECT_EQ(video[i].second, 3);
    if (gap == 0 && i > 0 && video[i].first > video[i - 1].first + 1) gap = i;
  }
  ASSERT_GT(gap, 0u);
  EXPECT_EQ(video[gap - 1].first, kH0 + 3569) << "the camera's last picture before its pause";
  EXPECT_EQ(video[gap].first, kH1 + 30) << "its next recorded I-frame";
  const test_played_packet* after = nullptr;
  for (const test_played_packet& d : got)
    if (d.video() && d.time() == kH1 + 30) {
      after = &d;
      break;
    }
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(pkt_picture_type(after->bytes.data()), PKT_TYPE_I);
  for (const test_played_packet& d : got) {
    EXPECT_FALSE(d.time() > kH0 + 3585 && d.time() < kH1 + 30) << "jumped, not read through: " << d.time();
  }

  ASSERT_TRUE(reader_waits());
  ASSERT_EQ(flush(0x1, kH0 + 3549, 1, 2), 0);
  got = packets_of(until_eos());
  std::vector<std::pair<uint32_t, uint32_t>> cam0;  // time, index in got
  for (size_t i = 0; i < got.size() && cam0.size() < 12; ++i)
    if (got[i].video()) cam0.push_back({got[i].time(), static_cast<uint32_t>(i)});
  // 3549: I P I P; 3550: I, then the damaged P: on at the first I-frame after 3551.0.
  ASSERT_GE(cam0.size(), 6u);
  EXPECT_EQ(cam0[3].first, kH0 + 3549);
  EXPECT_EQ(cam0[4].first, kH0 + 3550);
  EXPECT_EQ(cam0[5].first, kH0 + 3551);
  const test_played_packet& next = got[cam0[5].second];
  EXPECT_EQ(next.bytes,
            file_bytes(kStreamA, packet_at("/mnt/hda", 0, false, kH0 + 3551, 100000).offset, next.bytes.size()));
  EXPECT_EQ(cam0[5].second, cam0[4].second + 1) << "nothing between the damage and the jump's I-frame";
}

// Two commands before the reader takes one: only the second runs.  The reader
// is held on a full frame queue, so a flush is also answered while the player
// drains it.
TEST_F(play_reader_test, ANewerCommandReplacesOneNotTakenAndAFullQueueIsAnswered) {
  two_disks();
  install_and_start();
  // The answers a run of frames carries: sync codes of flush answers and ends.
  auto answers_until = [&](uint32_t sync, std::vector<test_frame>* frames) {
    std::vector<uint32_t> answers;
    test_frame f;
    while (take(&f)) {
      frames->push_back(f);
      if ((f.flags & FRM_INFO_KIND) != 0) answers.push_back(f.sync);
      if ((f.flags & FRM_INFO_KIND) != 0 && f.sync == sync) break;
    }
    return answers;
  };
  ASSERT_EQ(flush(0xF, kH0 + 3545, 1, 1), 0);
  ASSERT_TRUE(queue_full()) << "the reader waits for an empty buffer";
  ASSERT_EQ(flush(0x1, kH0 + 3600, 1, 2), 0);
  const av_channel_req to_cam1{0x2, -1, 1};
  ASSERT_EQ(send_drcmd(PCMD_AV_CHANNEL, &to_cam1), 0);  // replaces the flush
  std::vector<test_frame> frames;
  EXPECT_EQ(answers_until(0, &frames), (std::vector<uint32_t>{1, 0})) << "no answer to the replaced flush";
  std::vector<test_played_packet> got = packets_of(frames);
  ASSERT_GT(got.size(), 100u);
  for (size_t i = PLAY_FRAME_BUFS + 1; i < got.size(); ++i) {
    if (got[i].video()) {
      EXPECT_EQ(got[i].ch(), 1) << i;
    }
  }

  ASSERT_TRUE(reader_waits());
  ASSERT_EQ(flush(0xF, kH0 + 3545, 1, 3), 0);
  ASSERT_TRUE(queue_full());
  ASSERT_EQ(flush(0x2, kH1 + 55, 1, 4), 0);
  frames.clear();
  EXPECT_EQ(answers_until(4, &frames), (std::vector<uint32_t>{3, 4}));
  const test_frame& answer = frames.back();
  const std::vector<test_model_key> first = model_keys({"first", "2", std::to_string(kH1 + 55)});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(answer.flags & ~FRM_INFO_LAST, FRM_INFO_FLUSH | 1u);
  EXPECT_EQ(answer.data, file_bytes(kStreamA, first[0].offset, answer.data.size()));
  got = packets_of(until_eos());
  EXPECT_GT(got.size(), 10u);
  for (const test_played_packet& d : got) {
    if (d.video()) {
      EXPECT_EQ(d.ch(), 1);
    }
  }
}

// Speed and camera changes while playing take effect at the reader's next
// command: a faster speed spaces the I-frames wider (the player sends a bare
// speed change only between fast speeds of one direction); a camera change
// plays the new camera's pictures.
TEST_F(play_reader_test, SpeedAndCameraChangesApplyWhilePlaying) {
  two_disks();
  install_and_start();
  // Each change is sent while the reader waits on a full frame queue: what
  // it queued before is of the old setting, what follows of the new.
  ASSERT_EQ(flush(0x1, kH0 + 3545, 2, 1), 0);
  ASSERT_TRUE(queue_full());
  const int32_t speed = 16;
  ASSERT_EQ(send_drcmd(PCMD_CHANGE_SPEED, &speed), 0);
  std::vector<test_played_packet> got = packets_of(until_eos());
  ASSERT_GT(got.size(), 30u);
  auto gap_us = [&](size_t i) { return (int64_t(got[i].time()) - int64_t(got[i - 1].time())) * 1000000; };
  for (size_t i = 1; i < PLAY_FRAME_BUFS; ++i) EXPECT_LE(gap_us(i), 1000000) << "x2: every I-frame, " << i;
  for (size_t i = got.size() - 10; i < got.size(); ++i) EXPECT_GE(gap_us(i), 2000000) << "x16, " << i;
  for (const test_played_packet& d : got) {
    EXPECT_TRUE(d.video() && d.ch() == 0 && pkt_picture_type(d.bytes.data()) == PKT_TYPE_I);
  }

  ASSERT_TRUE(reader_waits());
  ASSERT_EQ(flush(0x1, kH0 + 3545, 1, 2), 0);
  ASSERT_TRUE(queue_full());
  const av_channel_req to_cam1{0x2, -1, 1};
  ASSERT_EQ(send_drcmd(PCMD_AV_CHANNEL, &to_cam1), 0);
  got = packets_of(until_eos());
  bool switched = false;
  int cam1 = 0;
  for (const test_played_packet& d : got) {
    if (!d.video()) continue;
    if (d.ch() == 1) {
      switched = true;
      ++cam1;
    }
    if (switched) {
      EXPECT_EQ(d.ch(), 1);
    }
  }
  EXPECT_GT(cam1, 100);
  EXPECT_EQ(send_drcmd(6, &speed), -1) << "no such command";
}

// A single disk: the end code ends normal play, and backward play ends at the
// oldest recording (no other disk to go to).  The played hour is the one of
// the last I-frame, -1 after a close.
TEST_F(play_reader_test, ASingleDiskEndsAtItsEndCodeAndItsOldestRecording) {
  disk("hda");
  recfx::recording a("/mnt/hda");
  a.pad_to_units(true);
  a.set_mode(1, 0x1, kH0 + 3590);
  seconds(a, kH0 + 3590, kH1 + 10, 0x1);
  a.close(kH1 + 10);
  a.write();
  install_and_start();
  ASSERT_EQ(flush(0x1, kH0 + 3595, 1, 1), 0);
  std::vector<test_played_packet> got = packets_of(until_eos());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().time(), kH1 + 9);
  EXPECT_EQ(got.back().bytes.size(), 250u) << "the last P-picture before the end code";
  EXPECT_EQ(get_play_hour(), static_cast<int32_t>(kH1));

  ASSERT_TRUE(reader_waits());
  testing::internal::CaptureStderr();
  ASSERT_EQ(flush(0x1, kH1 + 5, -4, 2), 0);
  got = packets_of(until_eos());
  ASSERT_TRUE(reader_waits());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("hddman_get_active_hdd_count = 1"), std::string::npos);
  EXPECT_NE(err.find("FRM_INFO_BOS()"), std::string::npos);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().time(), kH0 + 3590);
  EXPECT_EQ(get_play_hour(), static_cast<int32_t>(kH0));

  ASSERT_EQ(flush(0, 0, 1, 9, PCMD_CLOSE), 0);
  test_frame f;
  ASSERT_TRUE(take(&f));
  EXPECT_TRUE(f.eos());
  EXPECT_EQ(f.sync, 9u) << "the close is answered";
  ASSERT_TRUE(reader_waits());
  EXPECT_EQ(get_play_hour(), -1);
}

// Backup files come from removable media: damaged lengths, names that leave
// the medium and files that do not open end the playback with the end of
// data and a trace, never a halt or a read past a buffer.
TEST_F(play_reader_test, DamagedBackupFilesEndInEndOfData) {
  install_and_start();
  const uint32_t t = kH0 + 100;
  auto header_with_length = [](recfx::packet p, uint32_t len) {
    std::vector<uint8_t> b = recfx::packet_bytes(p);
    b[24] = static_cast<uint8_t>(((len >> 7) & 0xF0) | ((len >> 8) & 0x07));
    b[25] = static_cast<uint8_t>((len >> 15) & 0x7F);
    b[27] = static_cast<uint8_t>(len);
    return b;
  };
  // Writes <name>.bu (an I-frame of camera 0, then `tail`) and its index.
  auto backup = [&](const std::string& name, const std::vector<uint8_t>& tail) {
    recfx::packet i;
    i.time = t;
    i.usec = 1000;
    i.length = 2048;
    std::vector<uint8_t> bytes = recfx::packet_bytes(i);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    plat_mkdirs("/mnt/sda1/bk", 0755);
    test_sandbox::write_file(sb_.host("/mnt/sda1/bk/" + name + ".bu"), std::string(bytes.begin(), bytes.end()));
    recfx::write_index("/mnt/sda1/bk/" + name + ".db2", {{t, 1000, 0, 2048, 0}});
  };
  recfx::packet audio;
  audio.audio = true;
  audio.time = t;
  audio.length = 70000;
  std::vector<uint8_t> long_audio = recfx::packet_bytes(audio);
  long_audio.resize(long_audio.size() + 64);  // the file holds all of it
  backup("audio70000", long_audio);
  recfx::packet v;
  v.time = t;
  v.picture_type = 2;
  v.length = 512;
  backup("len8", header_with_length(v, 8));
  backup("past_end", header_with_length(v, 100000));
  backup("good", [&] {
    std::vector<uint8_t> b = recfx::packet_bytes(v);
    b.insert(b.end(), recfx::END_CODE, recfx::END_CODE + 4);
    return b;
  }());
  recfx::write_index("/mnt/sda1/bk/gone.db2", {{t, 1000, 0, 2048, 0}});
  // The index's only key at the reader's last second, a bad header there:
  // the jump one second on (past the signed range) finds nothing.
  test_sandbox::write_file(sb_.host("/mnt/sda1/bk/last_second.bu"), std::string(2048, 'J'));
  recfx::write_index("/mnt/sda1/bk/last_second.db2", {{0x7FFFFFFF, 0, 0, 2048, 0}});

  char dotdot[64];
  EXPECT_EQ(play_backup_path(dotdot, "/mnt/sda1", "../x"), -1);
  EXPECT_STREQ(dotdot, "");
  char ok[64];
  EXPECT_EQ(play_backup_path(ok, "/mnt/sda1", "bk/good"), 0);
  EXPECT_STREQ(ok, "/mnt/sda1/bk/good.bu");
  char longer[64];
  EXPECT_EQ(play_backup_path(longer, "/mnt/sda1", std::string(60, 'n').c_str()), -1) << "does not fit 64";
  char detached[64];
  EXPECT_EQ(play_backup_path(detached, "", "mnt/sda1/bk/good"), -1) << "no medium attached";
  EXPECT_STREQ(detached, "");

  struct row {
    std::string path;
    size_t frames;  // delivered before the end of data
    const char* trace;
  };
  const row rows[] = {
      {"/mnt/sda1/bk/good.bu", 2, "BACKUP PLAY STOP"},
      {"/mnt/sda1/bk/audio70000.bu", 1, "does not fit"},
      {"/mnt/sda1/bk/len8.bu", 1, "does not fit"},
      {"/mnt/sda1/bk/past_end.bu", 1, "does not fit"},
      {"/mnt/sda1/bk/gone.bu", 0, "BACKUP PLAY STOP"},
      {"/mnt/sda1/bk/last_second.bu", 0, "bad header"},
      {dotdot, 0, "search_backup_stream"},
      {"/mnt/sda1/../x.bu", 0, "search_backup_stream"},
      {"/mnt/sda1/bk/./good.bu", 0, "search_backup_stream"},
  };
  uint32_t sync = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    ASSERT_TRUE(reader_waits());
    testing::internal::CaptureStderr();
    ASSERT_EQ(flush_backup(r.path.c_str(), t - 1, sync), 0);
    const std::vector<test_frame> frames = until_eos();
    ASSERT_TRUE(reader_waits());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(r.trace), std::string::npos) << err;
    const std::vector<test_played_packet> got = packets_of(frames);
    EXPECT_EQ(got.size(), r.frames);
    if (!got.empty()) {
      EXPECT_EQ(got[0].sync, sync);
      EXPECT_EQ(got[0].time(), t);
    } else {
      EXPECT_EQ(frames.back().sync, sync) << "the end of data answers the flush";
    }
    EXPECT_EQ(get_play_hour(), -1) << "a backup file plays, or nothing";
    ++sync;
  }
}

// A hidden camera's I-frame far from the playing time sends the reader on to
// the shown camera's next I-frame.  A damaged backup index may name that very
// packet, or one before it, as the next I-frame: the reader must still move
// on and end in the end of data instead of going round for ever.
TEST_F(play_reader_test, AJumpFromAHiddenCameraAlwaysMovesOn) {
  install_and_start();
  const uint32_t t = kH0 + 100;
  // Camera 0 at t (offset 0), camera 1 at t+100 (2048), camera 0 at t+120 (4096).
  std::string stream;
  for (const auto& [ch, sec] : {std::pair<uint8_t, uint32_t>{0, t}, {1, t + 100}, {0, t + 120}}) {
    recfx::packet p;
    p.channel = ch;
    p.time = sec;
    p.usec = 1000;
    p.length = 2048;
    const std::vector<uint8_t> b = recfx::packet_bytes(p);
    stream.append(b.begin(), b.end());
  }
  plat_mkdirs("/mnt/sda1/bk", 0755);

  struct row {
    const char* name;
    recfx::index_item jump_to;  // the index's next I-frame of camera 0 after t
    std::vector<uint32_t> shown;
  };
  const row rows[] = {
      {"sound", {t + 120, 1000, 0, 2048, 4096}, {t, t + 120}},
      {"to_itself", {t + 200, 0, 0, 2048, 2048}, {t}},
      {"to_before", {t + 200, 0, 0, 2048, 0}, {t, t}},
  };
  uint32_t sync = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = std::string("/mnt/sda1/bk/") + r.name;
    test_sandbox::write_file(sb_.host(path + ".bu"), stream);
    recfx::write_index(path + ".db2", {{t, 1000, 0, 2048, 0}, r.jump_to});
    ASSERT_TRUE(reader_waits());
    ASSERT_EQ(flush_backup((path + ".bu").c_str(), t - 1, sync, 0x1), 0);
    // A bounded take: a reader that goes round either delivers nothing or
    // the same pictures again and again.
    std::vector<test_frame> frames;
    test_frame f;
    while (frames.size() < 16 && (frames.empty() || !frames.back().eos())) {
      ASSERT_TRUE(take(&f)) << "no end of data after " << frames.size() << " frames";
      frames.push_back(f);
    }
    ASSERT_TRUE(frames.back().eos()) << "pictures go on past the file's own";
    std::vector<uint32_t> shown;
    for (const test_played_packet& d : packets_of(frames)) {
      EXPECT_EQ(d.ch(), 0);
      shown.push_back(d.time());
    }
    EXPECT_EQ(shown, r.shown);
    EXPECT_EQ(frames.front().sync, sync);
    ++sync;
  }
  EXPECT_TRUE(reader_waits());
}

// The player's start-up: one block of twenty frame buffers on the empty side
// of the frame queue, and the reader waiting for its first flush.
TEST(play_stream, StartUpMakesTwentyFrameBuffersInOneBlock) {
  drm_test_stop();
  ASSERT_EQ(init_play_stream(), 0);
  io_queue* q = play_frame_queue();
  ASSERT_NE(q, nullptr);
  if (!drm_test_running()) {
    ASSERT_EQ(drm_test_start(q), 0);
  }
  EXPECT_EQ(q_count(q->eq), PLAY_FRAME_BUFS);
  std::vector<uint8_t*> bufs;
  for (int i = 0; i < PLAY_FRAME_BUFS; ++i) {
    dvr_message m;
    ASSERT_EQ(ioq_getempty(q, &m, 0), 0);
    const frame_msg f = play_frame_of(m);
    EXPECT_EQ(f.len, 0u);
    EXPECT_EQ(f.flags, 0u);
    bufs.push_back(f.buf);
  }
  for (int i = 0; i < PLAY_FRAME_BUFS; ++i) {
    EXPECT_EQ(bufs[static_cast<size_t>(i)], bufs[0] + static_cast<size_t>(i) * PLAY_FRAME_BUF_SIZE);
    const dvr_message m = play_message_of(frame_msg{bufs[static_cast<size_t>(i)], 0, 0, 0});
    ioq_putempty(q, &m, 1);
  }
  EXPECT_EQ(PLAY_FRAME_BUF_SIZE * PLAY_FRAME_BUFS, 1310840u);
  EXPECT_TRUE(drm_test_running());
  EXPECT_EQ(get_play_hour(), -1);
  // The player and black-screen tasks started too; they wait for commands.
  EXPECT_TRUE(play_test_running());
  EXPECT_EQ(get_play_state(), 0u);
  play_test_stop(nullptr);
  black_screen_test_stop(play_bs_queue());
  drm_test_stop();
}

TEST(play_stream, MicrosecondDifferencesSaturateBeyond2147Seconds) {
  struct row {
    drm_tv a, b;
    int32_t d;
  };
  const row rows[] = {
      {{100, 700}, {100, 200}, 500},     {{101, 100}, {100, 900}, 999200},  {{100, 100}, {101, 900}, -1000800},
      {{2247, 0}, {100, 0}, 2147000000}, {{2248, 0}, {100, 0}, 2147483647}, {{100, 0}, {2248, 5}, -2147483647},
  };
  for (const row& r : rows) EXPECT_EQ(usec_diff(r.a, r.b), r.d) << r.a.sec << " " << r.b.sec;
  EXPECT_EQ(gop_interval_table[3] * 8, 1072000);
  EXPECT_EQ(gop_interval_table[4], 168000);
}

}  // namespace
