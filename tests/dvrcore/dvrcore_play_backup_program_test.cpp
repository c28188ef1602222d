// The recorder as a whole program plays a native backup from a USB stick:
// the stick holds a backup file of two cameras built by the test's own
// writer (test_backup_medium.h) from the simulated codec's clips,
// "dvrctl search-backup" asks for it as the backup-data search would, and
// the decoder takes the file's pictures in file order from the I-frame the
// index gives for the time.  At the end of the file the player pauses on the
// last picture with the medium still mounted; STOP closes the file and
// unmounts the medium.  Names that leave the medium, missing files and
// unknown devices play nothing: the player gives up at once and the recorder
// stays up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat_fs.h"
#include "sim_disks.h"
#include "test_backup_medium.h"
#include "test_key_codes.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
// The stick's partition while it is not mounted, and the backup on it.
const std::string kTwin = "/sim/storage/sdb1.files";
const std::string kName = "20240313/BK0001";
constexpr int kGroups = 3;  // of 13 pictures a camera
constexpr int kRate = 10;   // pictures a second of each camera

// A video picture the decoder took (its first piece), from "dvrctl decoded".
struct picture {
  int ch;
  char kind;
  unsigned tc;
  unsigned long long pts;
  bool operator==(const picture& o) const { return ch == o.ch && kind == o.kind && tc == o.tc && pts == o.pts; }
};
std::ostream& operator<<(std::ostream& os, const picture& p) {
  return os << "ch" << p.ch << " " << p.kind << " tc " << p.tc << " pts " << p.pts;
}

std::vector<picture> taken_pictures(const std::string& text) {
  std::vector<picture> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long n, ms, pts;
    char ch[8] = "", kind = '?', first[8] = "";
    unsigned tc = 0;
    if (std::sscanf(line.c_str(), "%llu %llu %7s %c %7s pts %llu tc %u", &n, &ms, ch, &kind, first, &pts, &tc) != 7)
      continue;
    int c = -1;
    if (std::sscanf(ch, "ch%d", &c) != 1 || std::string(first) != "first" || kind == 'A') continue;
    out.push_back({c, kind, tc, pts});
  }
  return out;
}

// The stick's line of the board's mount table, empty when it is not mounted.
std::string stick_mount(const test_sandbox& sb) {
  for (const std::string& l : test_lines(test_sandbox::read_file(sb.host("/proc/mounts"))))
    if (l.rfind("/dev/sdb1 ", 0) == 0) return l;
  return "";
}

class DvrcorePlayBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    DVR_REQUIRE_HOST_TOOL("python3");
    if (test_emulated()) GTEST_SKIP() << "plays a backup in real time: the host builds only";
    test_write_record_schedule(sb_.root(), 0);  // nothing records: the decoder plays only the backup
    sim_disk_spec stick;
    stick.node = "sdb";
    stick.bytes = 64 * kMiB;
    stick.fs = "fat32";
    ASSERT_EQ(sim_disk_add(stick), 0);
    t0_ = static_cast<uint32_t>(test_local_time(2024, 3, 13, 9, 0, 0));
    backup_ = bkfx::make_backup({0, 1}, kGroups, t0_, kRate);
    ASSERT_FALSE(backup_.pictures.empty()) << "no clips of the simulated codec";
    bkfx::write_backup(backup_, kTwin + "/" + kName);
    bu_bytes_ = test_sandbox::read_file(sb_.host(kTwin + "/" + kName + ".bu"));
    rec_.set_start_time(t0_ + 86400);
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("recorder_ready()", 180)) << rec_.output();
  }

  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sb_.root() + "/sim/control.sock", line, &status);
  }

  // The stick's id words as the recorder's storage trace prints them at
  // start ("deivce_info: [0:w0][1:w1][2:w2]" in hex), as "w0,w1,w2"; word 2
  // holds the letters of the node name.
  std::string device_words() {
    for (const std::string& l : test_lines(rec_.output())) {
      unsigned w0, w1, w2;
      const size_t at = l.find("deivce_info: [0:");
      if (at != std::string::npos &&
          std::sscanf(l.c_str() + at, "deivce_info: [0:%x][1:%x][2:%x]", &w0, &w1, &w2) == 3 &&
          w2 == ('s' << 16 | 'd' << 8 | 'b')) {
        char b[64];
        std::snprintf(b, sizeof b, "0x%x,0x%x,0x%x", w0, w1, w2);
        return b;
      }
    }
    ADD_FAILURE() << "no id of /dev/sdb in the output";
    return "0,0,0";
  }

  // The pictures the decoder takes until `want` of them came or nothing more
  // came for a few seconds.
  std::vector<picture> take(size_t want) {
    std::vector<picture> got;
    int quiet = 0;
    for (int i = 0; i < 240 && got.size() < want && quiet < 12; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const std::vector<picture> more = taken_pictures(ctl("decoded clear"));
      got.insert(got.end(), more.begin(), more.end());
      quiet = more.empty() ? quiet + 1 : 0;
    }
    return got;
  }

  test_local_zone utc_{"UTC0"};
  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  uint32_t t0_ = 0;
  bkfx::backup_file backup_;
  std::string bu_bytes_;
};

}  // namespace

// Played from the file's first second: from its first I-frame, every picture
// of the file in file order with the time codes and stamps the file holds;
// at the end the player pauses on the last picture and keeps the medium;
// STOP closes the file and unmounts it.  Both cameras' pictures decode.
TEST_F(DvrcorePlayBackup, ABackupFilePlaysToItsEndAndStopUnmountsTheMedium) {
  // An independent walk of the file sees what the fixture wrote.
  const std::string bu = sb_.host(kTwin + "/" + kName + ".bu");
  const std::string last = std::to_string(t0_ + (kGroups * 13 - 1) / kRate);
  EXPECT_EQ(test_python("tests/dvrcore/rec_stream_check.py", {"times", bu}),
            "0 v 39 " + std::to_string(t0_) + " " + last + "\n1 v 39 " + std::to_string(t0_) + " " + last + "\n");

  // The file's first I-frame, camera 1's {t0, 0}, begins the play.
  const uint32_t from = t0_;
  ASSERT_FALSE(backup_.index.empty());
  ASSERT_EQ(backup_.index.front().sec, from);
  ASSERT_EQ(backup_.index.front().usec, 0u);
  const uint64_t first = backup_.index.front().offset;
  std::vector<picture> want;
  for (const bkfx::stored_picture& p : backup_.pictures)
    if (p.offset >= first) want.push_back({p.ch, p.kind, p.sec, p.pts});
  ASSERT_EQ(want.front().kind, 'I');
  ASSERT_EQ(want.front().ch, 0);

  ctl("decoded clear");
  EXPECT_EQ(ctl("decoded capture on"), "capture " + sb_.root() + "/sim/decoded\n");
  EXPECT_EQ(ctl("search-backup " + device_words() + " " + kName + " " + std::to_string(from) + " 0 1"), "posted 78\n");
  const std::vector<picture> got = take(want.size());
  // The pause at the end of the data may leave what the decoder's three
  // input buffers hold.
  ASSERT_GE(got.size() + 3, want.size()) << testing::PrintToString(got) << "\n" << rec_.output();
  ASSERT_LE(got.size(), want.size());
  EXPECT_EQ(got, std::vector<picture>(want.begin(), want.begin() + static_cast<long>(got.size())));

  // Paused at the end: nothing more is taken, the medium stays mounted.
  EXPECT_TRUE(take(1).empty());
  EXPECT_NE(stick_mount(sb_), "") << "the medium was let go before STOP";
  EXPECT_NE(rec_.output().find("End Of Steam"), std::string::npos);
  ctl("key " + std::to_string(kKeyStop));
  EXPECT_TRUE(test_eventually([&] { return stick_mount(sb_).empty(); }, std::chrono::seconds(30),
                              std::chrono::milliseconds(250)))
      << stick_mount(sb_);
  EXPECT_EQ(test_sandbox::read_file(bu), bu_bytes_) << "the backup changed";
  EXPECT_FALSE(rec_.ended()) << rec_.output();

  // Each camera's pictures, from its first I-frame on, decode picture for
  // picture.
  DVR_REQUIRE_HOST_TOOL("ffprobe");
  EXPECT_EQ(ctl("decoded capture off").rfind("error", 0), std::string::npos);
  for (int ch : {0, 1}) {
    SCOPED_TRACE("camera " + std::to_string(ch + 1));
    size_t pictures = 0;
    for (const picture& p : got) pictures += p.ch == ch;
    const std::string es = sb_.root() + "/sim/decoded/ch0" + std::to_string(ch) + ".m4v";
    std::string out;
    EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", es, "-f", "null", "-"}, &out), 0) << out;
    EXPECT_EQ(test_run({"ffprobe", "-v", "error", "-f", "m4v", "-count_frames", "-select_streams", "v:0",
                        "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", es},
                       &out),
              0)
        << out;
    EXPECT_EQ(out, std::to_string(pictures) + "\n");
  }
}

// Names that leave the medium, a file it does not hold and an unknown device
// play nothing: the player gives up at once (nothing earlier in the file
// to step back to), and the recorder plays the right request after them.
TEST_F(DvrcorePlayBackup, NamesOutsideTheMediumAndUnknownDevicesPlayNothing) {
  const std::string words = device_words();
  const std::string from = std::to_string(t0_);
  struct bad {
    std::string words, name;
  };
  const bad rows[] = {
      {words, "../" + kName},
      {words, "20240313/../20240313/BK0001"},
      {words, "/mnt/sdb1/" + kName},
      {words, "20240313/NONE"},
      {"1,2,3", kName},
      {"1,2,3", "mnt/sdb1/" + kName},
  };
  ctl("decoded clear");
  for (const bad& r : rows) {
    SCOPED_TRACE(r.words + " " + r.name);
    const int before = test_count(rec_.output(), "playback cannot start");
    EXPECT_EQ(ctl("search-backup " + r.words + " " + r.name + " " + from + " 0 1"), "posted 78\n");
    EXPECT_TRUE(test_eventually([&] { return test_count(rec_.output(), "playback cannot start") > before; },
                                std::chrono::seconds(30), std::chrono::milliseconds(100)));
    EXPECT_TRUE(taken_pictures(ctl("decoded clear")).empty());
    ASSERT_FALSE(rec_.ended()) << rec_.output();
  }
  // The medium may stay mounted after a request that named it.
  const std::string where = stick_mount(sb_).empty() ? kTwin : "/mnt/sdb1";
  EXPECT_EQ(test_sandbox::read_file(sb_.host(where + "/" + kName + ".bu")), bu_bytes_);
  EXPECT_EQ(ctl("search-backup " + words + " " + kName + " " + from + " 1"), "posted 78\n");
  const std::vector<picture> got = take(13);
  ASSERT_FALSE(got.empty()) << rec_.output();
  EXPECT_EQ(got.front(), (picture{1, 'I', t0_, backup_.pictures[1].pts}));
  for (const picture& p : got) EXPECT_EQ(p.ch, 1);
}
