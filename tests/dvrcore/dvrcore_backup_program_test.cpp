// The recorder as a whole program backs recordings up as the backup screen
// asks it to (the simulated board's "backup" stand-in): to a USB stick what
// REC recorded, checked packet for packet by an independent reader, with the
// messages the screen would follow, the second indicator and the system log;
// a stick too small for the span; and, on a recording the test wrote, a DVD
// in two sessions, a stop and a pause half-way, a CD larger than its disc,
// and the erasing of the written DVD+RW.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backup_program_fixture.h"
#include "plat_fs.h"
#include "sim_disks.h"
#include "test_disk_lease.h"
#include "test_key_codes.h"
#include "test_program.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const std::string kChecker = "tests/dvrcore/backup/bu_check.py";
const char* const kHostOnly = "records and copies minutes of video: the host builds only";

// One line of "dvrctl backup-messages".
struct message_backup {
  uint32_t id, p1, p2;
  int32_t p3;
  bool dropped;
};

std::vector<message_backup> parse_messages(const std::string& text) {
  std::vector<message_backup> out;
  for (const std::string& l : test_lines(text)) {
    unsigned long long n;
    double t;
    unsigned id, p1, p2;
    int p3;
    char more[16] = "";
    const int got = std::sscanf(l.c_str(), "%llu %lf %u %u %u %d %15s", &n, &t, &id, &p1, &p2, &p3, more);
    if (got >= 6) out.push_back({id, p1, p2, p3, std::string(more) == "dropped"});
  }
  return out;
}

// A board of the simulated recorder with its own sandbox.
class board_backup {
 public:
  explicit board_backup(const char* disks) : sb(false) {
    std::vector<sim_disk_spec> d;
    EXPECT_EQ(sim_disks_parse(disks, &d), 0);
    EXPECT_EQ(sim_disks_create(sb.root(), d), 0);
  }
  bool start() {
    if (!run.start(sb.root())) return false;
    return run.wait_for_output("Safe Shutdown", 180);
  }
  std::string ctl(const std::string& line, int* status = nullptr) {
    int s = 0;
    const std::string out = test_dvrctl(sb.root() + "/sim/control.sock", line, &s);
    if (status) *status = s;
    return out;
  }
  std::vector<message_backup> messages() { return parse_messages(ctl("backup-messages")); }
  // The backup's result once it came (its last line), waiting for it.
  bool wait_result(message_backup* result, int seconds = 600) {
    return test_eventually(
        [&] {
          for (const message_backup& m : messages())
            if (m.id == 128) {
              *result = m;
              return true;
            }
          return false;
        },
        std::chrono::seconds(seconds), std::chrono::milliseconds(250));
  }
  // System-log codes written so far.
  std::vector<uint32_t> syslog() {
    std::string out;
    test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py",
              sb.host("/mnt/hda1/log/system_log_qyv.db2")},
             &out);
    std::vector<uint32_t> codes;
    for (const std::string& l : test_lines(out)) {
      unsigned key, code, time;
      if (std::sscanf(l.c_str(), "entry %u %u %u", &key, &code, &time) == 3) codes.push_back(code);
    }
    return codes;
  }
  bool mounted(const std::string& dev) {
    return test_sandbox::read_file(sb.host("/proc/mounts")).find(dev + " ") != std::string::npos;
  }
  std::vector<std::string> commands() { return test_lines(test_sandbox::read_file(sb.host("/sim/commands.log"))); }

  test_local_zone utc{"UTC0"};
  test_sandbox sb;
  test_program run{"dvrcore", "dvrcore"};
};

bool has_code(const std::vector<uint32_t>& codes, uint32_t c) {
  for (uint32_t v : codes)
    if (v == c) return true;
  return false;
}

// Bytes of the first partition of a disk image (sfdisk's dump).
long long first_partition_bytes(const std::string& image) {
  std::string out;
  if (test_run({"sfdisk", "-d", image}, &out) != 0) return -1;
  for (const std::string& l : test_lines(out)) {
    const size_t at = l.find("size=");
    if (l.find(" : start=") != std::string::npos && at != std::string::npos)
      return std::atoll(l.c_str() + at + 5) * 512;
  }
  return -1;
}

}  // namespace

// REC records; a minute of cameras 1 and 3 across an hour boundary goes to
// the stick.  The screen is told {105, 0, 1, 0}, progress, {129, 0, 1, 100}
// and {128, 8}; the second indicator lights for the backup; the system log
// has "Backup Start" and "Backup End"; the stick is released; its stream file
// holds exactly the recording's packets of cameras 1 and 3 from the start
// I-frame to each one's first I-frame past the end, then the end code, and
// its index passes the checker.  The backup-data search plays it: both
// cameras from the time asked, times rising, camera 1's pictures decoding.
// Then a 40 MiB stick with little room: 9, "Backup Fail", its file whole to
// its end code.
TEST(DvrcoreBackup, RecordingToUsbSticks) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("sfdisk");
  DVR_REQUIRE_HOST_TOOL("ffprobe");
  if (test_emulated()) GTEST_SKIP() << kHostOnly;
  board_backup b("hda:4G,hdc:dvd,sdb:1G:fat32,sdc:40M:fat32");
  // The small stick has 3.5 MiB free (the simulated board counts each file
  // in whole 4 KiB blocks).
  const long long part = first_partition_bytes(b.sb.host("/sim/storage/sdc.img"));
  ASSERT_GT(part, 30ll << 20);
  const long long filler = (part / 4096) * 4096 - (7ll << 19);
  {
    ASSERT_EQ(test_run({"mkdir", "-p", b.sb.host("/sim/storage/sdc1.files")}), 0);
    FILE* f = std::fopen(b.sb.host("/sim/storage/sdc1.files/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(fileno(f), filler), 0);
    std::fclose(f);
  }
  const uint32_t hour = 1'700'002'800;  // 2023-11-14 23:00 UTC
  b.run.set_start_time(hour - 120);
  ASSERT_TRUE(b.start()) << b.run.output();
  ASSERT_TRUE(b.run.wait_rec_key_taken()) << b.run.output();
  ASSERT_EQ(b.ctl("key " + std::to_string(kKeyRec)).rfind("queued", 0), 0u);
  ASSERT_TRUE(test_eventually([&] { return test_encoders_on(b.ctl("codec")) != 0; }, std::chrono::seconds(120),
                              std::chrono::milliseconds(300)))
      << "REC did not start the recording\n"
      << b.run.output();
  const std::string stream = b.sb.host("/mnt/hda3/MPEG_STREAM");
  // The recording well past the hour (the index follows the stream file by
  // a buffer's worth).
  std::map<int, std::pair<uint32_t, uint32_t>> rec;
  ASSERT_TRUE(test_eventually(
      [&] {
        rec = backup_recorded_times(stream);
        return rec.count(0) && rec.count(2) && rec[0].second > hour + 70 && rec[2].second > hour + 70;
      },
      std::chrono::seconds(600), std::chrono::milliseconds(2000)))
      << b.run.output();
  ASSERT_LT(std::max(rec[0].first, rec[2].first) + 10, hour - 30) << "the recording began too late";
  const uint32_t from = hour - 30;
  const uint32_t to = hour + 30;

  ASSERT_EQ(b.ctl("backup native /dev/sdb 0x0005 " + std::to_string(from) + " " + std::to_string(to)), "posted 99\n");
  message_backup result{};
  ASSERT_TRUE(b.wait_result(&result)) << b.run.output();
  EXPECT_EQ(result.p1, 8u) << b.run.output();
  const std::vector<message_backup> got = b.messages();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0].id, 105u);
  EXPECT_EQ(got[0].p1, 0u);
  EXPECT_EQ(got[0].p2, 1u);
  EXPECT_EQ(got[0].p3, 0);
  const message_backup& done = got[got.size() - 2];
  EXPECT_EQ(done.id, 129u);
  EXPECT_EQ(done.p3, 100);
  for (size_t i = 1; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].id, 129u) << i;
  std::vector<std::string> indicator;
  for (const std::string& l : test_lines(b.ctl("commdev")))
    if (l.find("second_indicator") != std::string::npos) indicator.push_back(l.substr(l.rfind(' ') + 1));
  ASSERT_GE(indicator.size(), 2u);
  EXPECT_EQ(indicator[indicator.size() - 2], "1");
  EXPECT_EQ(indicator.back(), "0");
  EXPECT_TRUE(test_eventually([&] { return has_code(b.syslog(), 23); }, std::chrono::seconds(30)));
  const std::vector<uint32_t> codes = b.syslog();
  EXPECT_TRUE(has_code(codes, 22));
  EXPECT_FALSE(b.mounted("/dev/sdb1"));
  // The default names: the start's date and its hour and minute.
  char folder[16], name[8];
  const time_t t = from;
  struct tm tmv;
  gmtime_r(&t, &tmv);
  std::strftime(folder, sizeof folder, "%Y%m%d", &tmv);
  std::strftime(name, sizeof name, "%H%M", &tmv);
  const std::string stem = std::string(folder) + "/" + name + "0000";
  const std::string bu = b.sb.host("/sim/storage/sdb1.files/" + stem + ".bu");
  const std::string db2 = b.sb.host("/sim/storage/sdb1.files/" + stem + ".db2");
  const std::string span = test_python(kChecker, {"span", bu, "0x5", std::to_string(from), std::to_string(to), stream});
  EXPECT_EQ(span.rfind("match ", 0), 0u) << span;
  EXPECT_GT(std::atoi(span.c_str() + 6), 200) << span;
  const std::string indexed = test_python(kChecker, {"index", bu, db2});
  EXPECT_EQ(indexed.rfind("items ", 0), 0u) << indexed;

  // Played back from the medium: from an I-frame of camera 1 that is the
  // first item after its second's start (counted while the stick's files
  // lie in its folder: playing mounts it).
  std::vector<std::vector<unsigned long long>> items;
  for (const std::string& l : test_lines(test_python(kChecker, {"items", db2}))) {
    unsigned long long sec, order, ch, off;
    if (std::sscanf(l.c_str(), "%llu %llu %llu %llu", &sec, &order, &ch, &off) == 4)
      items.push_back({sec, order, ch, off});
  }
  uint32_t play_from = 0;
  unsigned long long play_offset = 0;
  for (size_t i = 1; i < items.size() && !play_from; ++i)
    if (items[i][2] == 0 && items[i][1] == 0 && items[i][0] >= hour + 5 && items[i - 1][0] + 1 < items[i][0]) {
      play_from = static_cast<uint32_t>(items[i][0] - 1);
      play_offset = items[i][3];
    }
  ASSERT_NE(play_from, 0u) << "no I-frame of camera 1 to play from";
  const std::string counted = test_python(kChecker, {"pictures", bu, "0", std::to_string(play_offset)});
  const int want = std::atoi(counted.c_str());
  ASSERT_GT(want, 50) << counted << " from " << play_offset;
  const std::string words = storage_device_words(b.run.output(), "sdb");
  b.ctl("decoded clear");
  b.ctl("decoded capture on");
  b.ctl("decoded pace 0");
  ASSERT_EQ(b.ctl("search-backup " + words + " " + std::string(folder) + "/" + name + "0000 " +
                  std::to_string(play_from) + " 0 2"),
            "posted 78\n");
  std::map<int, std::vector<unsigned>> times;  // of the I-pictures (the others come in coding order)
  int ch0 = 0;
  ASSERT_TRUE(test_eventually(
      [&] {
        for (const std::string& l : test_lines(b.ctl("decoded clear"))) {
          unsigned long long n, pts;
          double ms;
          char ch[8] = "", first[8] = "";
          char kind = '?';
          unsigned tc = 0;
          if (std::sscanf(l.c_str(), "%llu %lf %7s %c %7s pts %llu tc %u", &n, &ms, ch, &kind, first, &pts, &tc) != 7)
            continue;
          int c = -1;
          if (std::sscanf(ch, "ch%d", &c) != 1 || std::string(first) != "first" || kind == 'A') continue;
          if (kind == 'I') times[c].push_back(tc);
          if (c == 0) ++ch0;
        }
        return ch0 + 3 >= want;
      },
      std::chrono::seconds(300), std::chrono::milliseconds(250)))
      << ch0 << " of " << want;
  EXPECT_EQ(b.ctl("decoded capture off").find("error"), std::string::npos);
  ASSERT_TRUE(times.count(0) && times.count(2));
  for (const auto& c : times) {
    EXPECT_GE(c.second.front(), play_from) << "camera " << c.first + 1;
    EXPECT_TRUE(std::is_sorted(c.second.begin(), c.second.end()))
        << "camera " << c.first + 1 << ": " << testing::PrintToString(c.second);
    EXPECT_GT(c.second.back(), c.second.front() + 20) << "camera " << c.first + 1;
  }
  const std::string es = b.sb.root() + "/sim/decoded/ch00.m4v";
  std::string out;
  EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", es, "-f", "null", "-"}, &out), 0) << out;
  test_run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
            "stream=nb_read_frames", "-of", "csv=p=0", "-f", "m4v", es},
           &out);
  const int decoded = std::atoi(out.c_str());
  EXPECT_LE(decoded, want);
  EXPECT_GE(decoded + 3, want) << "as many pictures as the file holds from there";
  b.ctl("key 28");  // STOP: the medium is let go

  // The small stick.
  ASSERT_EQ(b.ctl("backup-messages clear").find("error"), std::string::npos);
  ASSERT_TRUE(test_eventually([&] { return !b.mounted("/dev/sdb1"); }, std::chrono::seconds(60)));
  ASSERT_EQ(b.ctl("backup native /dev/sdc 0xffff " + std::to_string(from) + " " + std::to_string(to) + " name SMALL"),
            "posted 99\n");
  ASSERT_TRUE(b.wait_result(&result)) << b.run.output();
  EXPECT_EQ(result.p1, 9u);
  EXPECT_TRUE(test_eventually([&] { return has_code(b.syslog(), 25); }, std::chrono::seconds(30)));
  EXPECT_FALSE(b.mounted("/dev/sdc1"));
  const std::string small = b.sb.host(std::string("/sim/storage/sdc1.files/") + folder + "/SMALL0000.bu");
  const std::string walked = test_python(kChecker, {"walk", small});
  EXPECT_EQ(walked.rfind("packets ", 0), 0u) << walked;
  struct stat st;
  ASSERT_EQ(::stat(small.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  EXPECT_LT(st.st_size, 1 << 20) << "it stopped once less than 3 MiB would remain";
  EXPECT_FALSE(b.run.ended()) << b.run.output();
  b.run.stop();
}

namespace {

// A recording the test writes before the start: cameras 1 and 3, thirty
// pictures a second each (I-pictures of 64 KiB in groups of 13, others of
// 16 KiB) and audio, about 1.2 MB a second, closed with the end code.  The
// first and last seconds.
std::pair<uint32_t, uint32_t> write_recording(uint32_t t0, uint64_t bytes) {
  recfx::recording r("/mnt/hda");
  r.pad_to_units(true);
  r.set_mode(1, 0x5, t0);
  uint32_t s = t0;
  int picture = 0;
  for (; r.stream().size() < bytes; ++s) {
    for (int c : {0, 2}) r.audio(c, s, 1000 + c, 512);
    for (int p = 0; p < 30; ++p, ++picture)
      for (int c : {0, 2})
        r.video(c, s, static_cast<uint32_t>(p * 33000 + 100 + c), picture % 13 == 0 ? 1 : 2,
                picture % 13 == 0 ? 64 * 1024 : 16 * 1024);
  }
  r.close(s);
  r.write();
  return {t0, s - 1};
}

}  // namespace

// On a recording of 1.1 GiB the test wrote: the whole span goes on the DVD
// in two sessions ('Z', then 'M' and the eject; the 700 MiB file limit splits
// the first), which xorriso reads back with the label and every stream file
// and index, each passing the checker; the written DVD+RW is erased; a stop
// and a pause asked half-way end a DVD backup with 11 (the pause
// acknowledged first) and burn nothing; a CD whose disc is smaller than the
// span fails with 9 and burns nothing.
TEST(DvrcoreBackup, DiscsFromAWrittenRecording) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("xorriso");
  if (test_emulated()) GTEST_SKIP() << kHostOnly;
  // The recording, the disc's working copy, its images and their read-back
  // files: about 4.6 GiB at the peak.
  test_disk_lease disk(5ull << 30);
  board_backup b("hda:4G,hdc:dvd,sr1:cd");
  test_write_record_schedule(b.sb.root(), 0);  // nothing records meanwhile
  // A CD-RW of 20 MiB.
  test_sandbox::write_file(b.sb.host("/sim/storage/sr1.medium"),
                           "state=blank\nprofile=0x000A\nlast_track=1\nfree_blocks=10240\n");
  const uint32_t t0 = 1'700'000'000;
  std::pair<uint32_t, uint32_t> span;
  {
    const std::string old_root = plat_root();
    plat_set_root(b.sb.root());
    span = write_recording(t0, 1100ull << 20);
    plat_set_root(old_root);
  }
  b.run.set_start_time(span.second + 600);
  ASSERT_TRUE(b.start()) << b.run.output();
  const std::string from = std::to_string(span.first + 10), to = std::to_string(span.second + 1);
  auto burns = [&] {
    int n = 0;
    for (const std::string& c : b.commands())
      if (c.find("growisofs") != std::string::npos || c.find("cdrecord") != std::string::npos ||
          c.find("mkisofs") != std::string::npos)
        ++n;
    return n;
  };

  // The whole span on the DVD: two sessions.
  ASSERT_EQ(b.ctl("backup native /dev/sr0 0x5 " + from + " " + to + " name BK"), "posted 99\n");
  message_backup result{};
  ASSERT_TRUE(b.wait_result(&result, 900)) << b.run.output();
  EXPECT_EQ(result.p1, 8u) << b.run.output();
  std::vector<std::string> burnt;
  for (const std::string& c : b.commands())
    if (c.find("growisofs") != std::string::npos || c.find("cdrecord") != std::string::npos) burnt.push_back(c);
  ASSERT_EQ(burnt.size(), 3u) << testing::PrintToString(burnt);
  EXPECT_EQ(burnt[0].rfind("growisofs -Z /dev/sr0 -V TORVALEDVR ", 0), 0u) << burnt[0];
  EXPECT_EQ(burnt[1].rfind("growisofs -M /dev/sr0 -V TORVALEDVR ", 0), 0u) << burnt[1];
  EXPECT_EQ(burnt[2].rfind("cdrecord -eject dev=", 0), 0u) << burnt[2];
  std::vector<std::pair<uint32_t, uint32_t>> sessions;
  for (const message_backup& m : b.messages())
    if (m.id == 105) sessions.push_back({m.p1, m.p2});
  EXPECT_EQ(sessions, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 2}}));
  std::string toc;
  test_run({"xorriso", "-indev", b.sb.host("/sim/storage/sr0.iso"), "-toc"}, &toc);
  EXPECT_NE(toc.find("TORVALEDVR"), std::string::npos) << toc;
  // Every pair, extracted from the disc, passes the checker: 0000 and 0001
  // of the first session (split at the file limit), 0002 of the second.
  const std::string disc = b.sb.root() + "/disc";
  ASSERT_EQ(
      test_run({"xorriso", "-osirrox", "on", "-indev", b.sb.host("/sim/storage/sr0.iso"), "-extract", "/", disc}, &toc),
      0)
      << toc;
  std::map<std::string, std::string> on_disc;  // "<folder>/<name>" in lower case -> path
  std::string listing;
  test_run({"find", disc, "-type", "f"}, &listing);
  for (const std::string& path : test_lines(listing)) {
    std::string n = path.substr(disc.size() + 1);
    if (n.size() > 2 && n.compare(n.size() - 2, 2, ";1") == 0) n.resize(n.size() - 2);
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    on_disc[n] = path;
  }
  EXPECT_EQ(on_disc.size(), 6u) << listing;
  const std::string day = "20231114/";  // the start's date
  for (const char* stem : {"bk0000", "bk0001", "bk0002"}) {
    SCOPED_TRACE(stem);
    const std::string bu = day + stem + ".bu", db2 = day + stem + ".db2";
    ASSERT_TRUE(on_disc.count(bu) && on_disc.count(db2)) << listing;
    EXPECT_EQ(test_python(kChecker, {"walk", on_disc[bu]}).rfind("packets ", 0), 0u);
    const std::string checked = test_python(kChecker, {"index", on_disc[bu], on_disc[db2]});
    EXPECT_EQ(checked.rfind("items ", 0), 0u) << checked;
  }

  // Erasing the written DVD+RW, put back into the drive (the last burn
  // opened the tray).
  const std::string medium_file = b.sb.host("/sim/storage/hdc.medium");
  std::string medium = test_sandbox::read_file(medium_file);
  ASSERT_NE(medium.find("tray=open\n"), std::string::npos) << medium;
  medium.erase(medium.find("tray=open\n"), 10);
  test_sandbox::write_file(medium_file, medium);
  b.ctl("backup-messages clear");
  ASSERT_EQ(b.ctl("backup-erase /dev/sr0"), "posted 103\n");
  ASSERT_TRUE(test_eventually(
      [&] {
        for (const message_backup& m : b.messages())
          if (m.id == 104) return true;
        return false;
      },
      std::chrono::seconds(120), std::chrono::milliseconds(100)));
  const std::vector<message_backup> erase = b.messages();
  ASSERT_EQ(erase.size(), 2u);
  EXPECT_EQ(erase[0].id, 129u);
  EXPECT_EQ(erase[0].p3, -1);
  EXPECT_EQ(erase[1].id, 104u);
  EXPECT_EQ(erase[1].p1 | erase[1].p2 | static_cast<uint32_t>(erase[1].p3), 0u);
  EXPECT_NE(test_sandbox::read_file(medium_file).find("state=blank"), std::string::npos) << b.run.output();
  const int burnt_before = burns();

  // Stop, then pause, once the first progress came.
  for (const char* ask : {"post 100", "post 93"}) {
    SCOPED_TRACE(ask);
    b.ctl("backup-messages clear");
    ASSERT_EQ(b.ctl("backup native /dev/sr0 0x5 " + from + " " + to), "posted 99\n");
    ASSERT_TRUE(test_eventually(
        [&] {
          for (const message_backup& m : b.messages())
            if (m.id == 129 || m.id == 128) return true;
          return false;
        },
        std::chrono::seconds(300), std::chrono::milliseconds(20)));
    EXPECT_EQ(b.ctl(ask), std::string("posted ") + (ask + 5) + "\n");
    ASSERT_TRUE(b.wait_result(&result)) << b.run.output();
    EXPECT_EQ(result.p1, 11u) << b.run.output();
    std::vector<uint32_t> tail;
    for (const message_backup& m : b.messages())
      if (m.id == 95 || m.id == 128) tail.push_back(m.id);
    EXPECT_EQ(tail, std::string(ask) == "post 93" ? (std::vector<uint32_t>{95, 128}) : std::vector<uint32_t>{128});
    EXPECT_EQ(burns(), burnt_before) << "nothing burnt";
  }
  EXPECT_TRUE(test_eventually([&] { return has_code(b.syslog(), 24); }, std::chrono::seconds(30)));
  b.ctl("post 94");

  // The CD: 9 once less than 3 MiB of its 20 would remain; nothing burnt.
  b.ctl("backup-messages clear");
  ASSERT_EQ(b.ctl("backup native /dev/sr1 0x5 " + from + " " + to), "posted 99\n");
  ASSERT_TRUE(b.wait_result(&result)) << b.run.output();
  EXPECT_EQ(result.p1, 9u);
  EXPECT_NE(b.run.output().find("it's time to stop backup due to lack of space"), std::string::npos);
  EXPECT_EQ(burns(), burnt_before);
  EXPECT_FALSE(b.run.ended()) << b.run.output();
  b.run.stop();
}
