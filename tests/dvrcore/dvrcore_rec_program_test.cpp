// The recorder as a whole program on the simulated board: what it records
// into MPEG_STREAM, checked against the records the codec driver took and by
// ffmpeg; a recording carried over to the next disk, and the ends of the
// last disk with and without overwrite.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysconf_file.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"
#include "sim_disks.h"
#include "sim_mounts.h"
#include "sim_rtc_ds1307.h"
#include "test_db2.h"
#include "test_program.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const std::string kCheckerRec = "tests/dvrcore/rec_stream_check.py";
// Minutes of sixteen cameras: too much for the emulator; the board build runs
// the writer's unit tests.
const char* const kHostOnlyRec = "records minutes of video: the host builds only";

std::string check(const plat_argv& args) {
  const std::string out = test_python(kCheckerRec, args);
  return out.empty() ? out : out.substr(0, out.find('\n'));
}

// Waits (generously) until `done` holds.
template <class F>
bool wait_for_rec(F done, int seconds = 180) {
  test_guard limit{std::chrono::seconds(seconds)};
  while (!done()) {
    if (limit.expired()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return true;
}

// Walks the stream (rec_stream_check.py walk with `args`) until it ends in the
// end code, or gives up: the last answer.
std::string walk_to_end(const plat_argv& args) {
  plat_argv argv{"walk"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string walked;
  wait_for_rec([&] {
    walked = check(argv);
    return walked.rfind("packets ", 0) == 0;
  });
  return walked;
}

std::string dvrctl(const std::string& root, const std::string& args) {
  int status = -1;
  std::string out = test_dvrctl(root + "/sim/control.sock", args, &status);
  return status == 0 ? out : "failed: " + out;
}

std::string log_dump(const std::string& host_path) {
  std::string out;
  test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py", host_path}, &out);
  return out;
}

long long file_size(const std::string& host_path) {
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0 ? st.st_size : -1;
}

constexpr long long kDiskSize = 16 << 20;

// A board with two recording disks of a 16 MiB HDDSIZE, as small disks get,
// recording at the highest rate, and the overwrite setting saved in its
// configuration.
class small_disks {
 public:
  explicit small_disks(int overwrite) : sb(false) {
    std::vector<sim_disk_spec> d;
    EXPECT_EQ(sim_disks_parse("hda:hddsize=16M,hdb:hddsize=16M", &d), 0);
    EXPECT_EQ(sim_disks_create(sb.root(), d), 0);
    first_hdd_init();
    load_default_sysconf(getconf_ptr());
    sysconf_record* c = getconf_ptr();
    c->m_system.m_disk_mode.disk_end_mode = overwrite;
    std::memset(c->m_schedule.sched, 1, sizeof c->m_schedule.sched);  // every camera at every hour
    // The highest rate: full D1, the best quality, every picture.
    c->m_record.m_record_video.rec_size = 0;
    for (int ch = 0; ch < CONF_CAMS; ++ch) {
      c->m_record.m_record_mode.cams[ch].quality = 0;
      c->m_record.m_record_mode.cams[ch].rate = 0;
    }
    EXPECT_EQ(save_sysconf(), 0);
  }
  std::string stream(const char* disk) const { return sb.host(std::string("/mnt/") + disk + "3/MPEG_STREAM"); }
  test_sandbox sb;
};

}  // namespace

// Sixteen cameras record from start-up; the pause closes the file.  Walked
// packet by packet from 0 it ends in the end code; every packet the driver
// took while the tap ran is there, in order and unchanged but for the
// recorder's fields; two cameras' video decodes.
TEST(DvrcoreRecording, StreamHoldsEveryTappedPacket) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRec;
  test_sandbox sb;
  test_write_record_schedule(sb.root(), 1);  // every camera records at every hour
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb.root()));
  ASSERT_TRUE(rec.wait_for_output("recorder_ready()", 180)) << rec.output();
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  ASSERT_TRUE(wait_for_rec([&] { return ::access(stream.c_str(), F_OK) == 0; })) << rec.output();
  EXPECT_EQ(dvrctl(sb.root(), "codec-tap tap.bin").rfind("tap ", 0), 0u);
  EXPECT_TRUE(rec.board_sleep(120)) << rec.output();
  EXPECT_EQ(dvrctl(sb.root(), "codec-tap off").rfind("failed", 0), std::string::npos);
  EXPECT_EQ(dvrctl(sb.root(), "post 93"), "posted 93\n");
  const std::string walked = walk_to_end({stream});
  ASSERT_EQ(walked.rfind("packets ", 0), 0u) << walked << rec.output();
  EXPECT_FALSE(rec.ended()) << rec.output();
  // Refused: an id whose parameter is a pointer, and words that are no number.
  EXPECT_EQ(dvrctl(sb.root(), "post 69 1").rfind("failed", 0), 0u);
  EXPECT_EQ(dvrctl(sb.root(), "post x").rfind("failed", 0), 0u);
  rec.stop();

  const std::string matched = check({"tap", sb.root() + "/tap.bin", stream});
  EXPECT_EQ(matched.rfind("match ", 0), 0u) << matched;
  EXPECT_GT(std::atoi(matched.c_str() + 6), 100) << matched;
  for (int camera : {3, 16}) {
    SCOPED_TRACE("camera " + std::to_string(camera));
    const std::string m4v = sb.root() + "/cam" + std::to_string(camera) + ".m4v";
    const std::string got = check({"extract", std::to_string(camera - 1), m4v, stream});
    EXPECT_EQ(got.rfind("pictures ", 0), 0u) << got;
    EXPECT_GT(std::atoi(got.c_str() + 9), 20) << got;
    EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", m4v, "-f", "null", "-"}), 0);
  }
}

// Overwrite off: the recording carries over from the first disk to the
// second (the packet cut at the first file's end joins its rest), and at the
// end of the second it stops with the end code and "Disk Full" in the system
// log.  No file grows past HDDSIZE.
TEST(DvrcoreRecording, CarriesOverAndStopsAtTheLastDiskWithoutOverwrite) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRec;
  small_disks disks(0);
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(disks.sb.root()));
  ASSERT_TRUE(rec.wait_for_output("Next stream file : /mnt/hdb3/MPEG_STREAM,(ret:0)", 900)) << rec.output();
  ASSERT_TRUE(rec.wait_for_output("Next stream file : /mnt/hda3/MPEG_STREAM,(ret:-1)", 900)) << rec.output();
  const std::string walked = walk_to_end({disks.stream("hda"), disks.stream("hdb")});
  ASSERT_EQ(walked.rfind("packets ", 0), 0u) << walked;
  EXPECT_EQ(file_size(disks.stream("hda")), kDiskSize);
  EXPECT_LE(file_size(disks.stream("hdb")), kDiskSize);
  const long long end = std::atoll(walked.c_str() + walked.find(" end ") + 5);
  EXPECT_GT(end, kDiskSize + kDiskSize / 2) << walked;
  EXPECT_LE(end + 4, 2 * kDiskSize) << walked;
  ASSERT_TRUE(wait_for_rec([&] {
    return log_dump(disks.sb.host("/mnt/hda1/log/system_log_qyv.db2")).find(" 19 ") != std::string::npos;
  })) << log_dump(disks.sb.host("/mnt/hda1/log/system_log_qyv.db2"));
  // Nothing more is written.
  const long long size = file_size(disks.stream("hdb"));
  EXPECT_TRUE(rec.board_sleep(5)) << rec.output();
  EXPECT_EQ(file_size(disks.stream("hdb")), size);
  EXPECT_EQ(check({"walk", disks.stream("hda"), disks.stream("hdb")}), walked);
  EXPECT_FALSE(rec.ended()) << rec.output();
  rec.stop();
}

// Overwrite on: after the second disk the recording goes on at offset 0 of the
// first; after the pause the stream walks from the second disk into the
// first up to the end code.
TEST(DvrcoreRecording, OverwriteWrapsToTheFirstDisk) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRec;
  small_disks disks(1);
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(disks.sb.root()));
  ASSERT_TRUE(rec.wait_for_output("Next stream file : /mnt/hda3/MPEG_STREAM,(ret:-1)", 900)) << rec.output();
  EXPECT_TRUE(rec.board_sleep(5)) << rec.output();
  EXPECT_EQ(dvrctl(disks.sb.root(), "post 93"), "posted 93\n");
  const std::string walked = walk_to_end({"--sync", disks.stream("hdb"), disks.stream("hda")});
  ASSERT_EQ(walked.rfind("packets ", 0), 0u) << walked;
  EXPECT_EQ(file_size(disks.stream("hda")), kDiskSize);
  EXPECT_EQ(file_size(disks.stream("hdb")), kDiskSize);
  const long long end = std::atoll(walked.c_str() + walked.find(" end ") + 5);
  const long long from = std::atoll(walked.c_str() + walked.find(" from ") + 6);
  EXPECT_LT(from, 1 << 20) << walked;
  EXPECT_GT(end, kDiskSize) << walked;
  EXPECT_LE(end + 4, 2 * kDiskSize) << walked;
  EXPECT_EQ(log_dump(disks.sb.host("/mnt/hda1/log/system_log_qyv.db2")).find(" 19 "), std::string::npos);
  EXPECT_FALSE(rec.ended()) << rec.output();
  rec.stop();
}

// Power cuts: sixteen cameras record from start-up and dvrcore is killed
// (SIGKILL) at seeded random moments of board time, DVR_POWER_CUTS times (20
// by default, 5 in the sanitizer builds, whose every run is slower; seed
// DVR_POWER_CUT_SEED), then closed with the pause.  After every restart
// the inspection of the stream leaves the disk's files sound: the stream walks
// from 0 to the end code, every hour's index and event list reads back
// (recfx_check.py), each camera's video decodes, and no cut lost more than
// 1 s plus the time one write buffer takes to fill plus one group of
// pictures.  Each restart after a cut is logged as a power failure.
TEST(DvrcoreRecording, PowerCutsLeaveSoundRecordFiles) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRec;
  const char* env_cuts = std::getenv("DVR_POWER_CUTS");
  const char* env_seed = std::getenv("DVR_POWER_CUT_SEED");
#if DVR_TEST_ASAN || DVR_TEST_TSAN
  const int default_cuts = 5;
#else
  const int default_cuts = 20;
#endif
  const int cuts = env_cuts ? std::atoi(env_cuts) : default_cuts;
  std::mt19937 rng(env_seed ? static_cast<unsigned>(std::atol(env_seed)) : 27u);
  test_sandbox sb;
  test_write_record_schedule(sb.root(), 1);  // every camera records at every hour
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  plat_argv losses{stream};
  // The board's clock chip runs on while the board is off: every start goes
  // on from where the board time of the run before ended (read from the
  // board just before the cut, a second added).
  time_t board = ::time(nullptr);
  for (int run = 0; run <= cuts; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run > 0) {
      ASSERT_EQ(sim_rtc_store_time(sb.root(), board), 0);
    }
    test_program rec("dvrcore", "dvrcore");
    ASSERT_TRUE(rec.start(sb.root()));
    ASSERT_TRUE(rec.wait_for_output("recorder_ready()", 180)) << rec.output();
    if (run > 0) {
      // Where this run resumes: the inspection's newest entry (none: 0).
      const std::string& out = rec.output();
      const size_t at = out.rfind("chk_rec_files(/mnt/hda3/MPEG_STREAM,tv=");
      unsigned long long off = 0;
      if (at != std::string::npos) off = std::strtoull(out.c_str() + out.find(",0x", at) + 3, nullptr, 16);
      losses.push_back(std::to_string(off));
    }
    if (run == cuts) {
      // The last run records ten board seconds from its first write: until
      // then the index keeps the I-frame the last cut gave up, pointing at
      // the end code written over it (a busy machine's disk may hold the
      // first write back for seconds of board time).
      ASSERT_TRUE(rec.wait_for_output("remove last db(", 180)) << rec.output();
      EXPECT_TRUE(rec.board_sleep(10)) << rec.output();
      EXPECT_EQ(dvrctl(sb.root(), "post 93"), "posted 93\n");
      const std::string walked = walk_to_end({stream});
      ASSERT_EQ(walked.rfind("packets ", 0), 0u) << walked << rec.output();
      // The end code is written before the index takes the end item: the
      // stop waits for the item (a stop between the two is one more cut).
      ASSERT_TRUE(wait_for_rec([&] { return newest_index_ends(sb.host("/mnt/hda1")); })) << rec.output();
      rec.stop();
      break;
    }
    const std::string tap = "tap" + std::to_string(run) + ".bin";
    ASSERT_EQ(dvrctl(sb.root(), "codec-tap " + tap).rfind("tap ", 0), 0u);
    losses.push_back(sb.root() + "/" + tap);
    // A moment at random, 15 to 45 s of board time: on a busy machine the
    // recorder may not have written at all within seconds of the machine's.
    ASSERT_TRUE(rec.board_sleep(15 + (rng() % 30000) / 1000.0)) << rec.output();
    const double at = rec.board_clock();
    rec.stop(SIGKILL);
    ASSERT_GT(at, 0);
    board = static_cast<time_t>(at) + 2;
  }

  // Every hour's index and event list, against the stream walked from 0.
  const std::string files =
      test_python("tests/dvrcore/storage/index/recfx_check.py", {"--units", sb.host("/mnt/hda"), "0"});
  EXPECT_EQ(files.find("error"), std::string::npos) << files;
  EXPECT_NE(files.find("\nend "), std::string::npos) << files;
  EXPECT_NE(files.find("\nindex "), std::string::npos) << files;
  EXPECT_NE(files.find("\neve "), std::string::npos) << files;

  // What each cut lost.
  const std::string lost = test_python("tests/dvrcore/rec_powercut_check.py", losses);
  double worst = 0, worst_bound = 0;
  int runs = 0;
  for (const std::string& l : test_lines(lost)) {
    double loss = 0, bound = 0;
    int n = 0;
    ASSERT_EQ(std::sscanf(l.c_str(), "cut %d loss %lf bound %lf", &n, &loss, &bound), 3) << lost;
    EXPECT_LE(loss, bound) << l;
    if (loss > worst) worst = loss, worst_bound = bound;
    ++runs;
  }
  EXPECT_EQ(runs, cuts) << lost;
  std::printf("power cuts: %d, largest loss %.3f s (bound %.3f s)\n%s", runs, worst, worst_bound, lost.c_str());

  for (int camera = 1; camera <= 16; ++camera) {
    SCOPED_TRACE("camera " + std::to_string(camera));
    const std::string m4v = sb.root() + "/cam" + std::to_string(camera) + ".m4v";
    const std::string got = check({"extract", std::to_string(camera - 1), m4v, stream});
    EXPECT_EQ(got.rfind("pictures ", 0), 0u) << got;
    EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", m4v, "-f", "null", "-"}), 0);
  }

  // "Power Failure Recovery" (21) for every start after a cut.
  int recoveries = 0;
  for (const std::string& l : test_lines(log_dump(sb.host("/mnt/hda1/log/system_log_qyv.db2")))) {
    unsigned key = 0, code = 0;
    if (std::sscanf(l.c_str(), "entry %u %u", &key, &code) == 2 && code == 21) ++recoveries;
  }
  EXPECT_GE(recoveries, cuts);
}

// Overwrite on, recorded in runs an hour apart until the two disks wrap: the
// first disk's oldest hour goes with its index and event list when the
// recording comes back to it, the disk's "overwrite" marker is made, and
// every item left in the hour files still points at its I-frame.
TEST(DvrcoreRecording, OverwriteRemovesTheOldestHours) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRec;
  small_disks disks(1);
  const uint32_t t0 = 1'700'002'800;
  // Each run: started at its hour, recording until `until` appears and
  // `more` board seconds more, then paused and stopped.
  auto run = [&](uint32_t start, const std::string& until, int more) {
    ASSERT_EQ(sim_rtc_store_time(disks.sb.root(), static_cast<time_t>(start)), 0);
    test_program rec("dvrcore", "dvrcore");
    ASSERT_TRUE(rec.start(disks.sb.root()));
    ASSERT_TRUE(rec.wait_for_output(until, 900)) << rec.output();
    EXPECT_TRUE(rec.board_sleep(more)) << rec.output();
    EXPECT_EQ(dvrctl(disks.sb.root(), "post 93"), "posted 93\n");
    EXPECT_TRUE(rec.board_sleep(10)) << rec.output();
    EXPECT_FALSE(rec.ended()) << rec.output();
    rec.stop();
  };
  run(t0 + 60, "Next stream file : /mnt/hdb3/MPEG_STREAM,(ret:0)", 20);
  run(t0 + 3600 + 60, "Next stream file : /mnt/hda3/MPEG_STREAM,(ret:-1)", 20);
  run(t0 + 7200 + 60, "recorder_ready()", 10);

  EXPECT_TRUE(::access(disks.sb.host("/mnt/hda1/overwrite").c_str(), F_OK) == 0);
  for (const char* ext : {".db2", ".eve"}) {
    EXPECT_NE(::access(disks.sb.host("/mnt/hda1/" + std::to_string(t0) + ext).c_str(), F_OK), 0) << ext;
    EXPECT_EQ(::access(disks.sb.host("/mnt/hda1/" + std::to_string(t0 + 7200) + ext).c_str(), F_OK), 0) << ext;
    EXPECT_EQ(::access(disks.sb.host("/mnt/hdb1/" + std::to_string(t0 + 3600) + ext).c_str(), F_OK), 0) << ext;
  }
  // Each hour's data is walked from its oldest item: a disk may begin with
  // the rest of a packet cut at the end of the other one, and older hours lie
  // after the newest end code of a disk the stream wrapped round.
  for (const char* disk : {"/mnt/hda", "/mnt/hdb"}) {
    SCOPED_TRACE(disk);
    plat_argv args{"--units", disks.sb.host(disk)};
    for (uint32_t h : {t0, t0 + 3600, t0 + 7200}) {
      uint64_t from = ~uint64_t{0};
      for (const recfx::index_item& it : recfx::read_index(recfx::index_path(disk, h)))
        from = std::min(from, it.offset);
      if (from != ~uint64_t{0}) args.push_back(std::to_string(from));
    }
    ASSERT_GT(args.size(), 2u);
    const std::string out = test_python("tests/dvrcore/storage/index/recfx_check.py", args);
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_EQ(test_count(out, "\nindex "), static_cast<int>(args.size()) - 2) << out;
  }
}

// Partitions with less room than their HDDSIZE figure (a file of another
// kind takes the rest), overwrite off: the stream write that meets the first
// disk's end is cut short with ENOSPC and the recording carries over to the
// second disk, whose own ENOSPC stops it with "Disk Full".  Each stream file
// holds what its disk took; joined, the stream walks to the end code, and
// every index hour and event list of both disks reads back whole.
TEST(DvrcoreRecording, RealDiskFullCarriesOverAndStops) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << kHostOnlyRec;
  small_disks disks(0);
  sim_mounts_install();  // statfs of the sandbox's partitions, here
  const uint64_t room[2] = {10 << 20, 12 << 20};
  for (int d = 0; d < 2; ++d) {
    const std::string mount = std::string("/mnt/hd") + static_cast<char>('a' + d) + "3";
    struct statfs st {};
    ASSERT_EQ(plat_statfs(mount.c_str(), &st), 0);
    const uint64_t free_bytes = static_cast<uint64_t>(st.f_bavail) * 4096;
    ASSERT_GT(free_bytes, room[d]);
    const std::string filler = disks.sb.host(mount + "/other");
    test_sandbox::write_file(filler, "");
    ASSERT_EQ(::truncate(filler.c_str(), static_cast<off_t>(free_bytes - room[d])), 0);
  }
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(disks.sb.root()));
  ASSERT_TRUE(rec.wait_for_output("/mnt/hda3/MPEG_STREAM full at", 900)) << rec.output();
  ASSERT_TRUE(rec.wait_for_output("Next stream file : /mnt/hdb3/MPEG_STREAM,(ret:0)", 900)) << rec.output();
  ASSERT_TRUE(rec.wait_for_output("/mnt/hdb3/MPEG_STREAM full at", 900)) << rec.output();
  ASSERT_TRUE(rec.wait_for_output("Next stream file : /mnt/hda3/MPEG_STREAM,(ret:-1)", 900)) << rec.output();
  ASSERT_TRUE(wait_for_rec([&] {
    return log_dump(disks.sb.host("/mnt/hda1/log/system_log_qyv.db2")).find(" 19 ") != std::string::npos;
  })) << log_dump(disks.sb.host("/mnt/hda1/log/system_log_qyv.db2"));
  EXPECT_FALSE(rec.ended()) << rec.output();
  EXPECT_EQ(rec.output().find("WRITE FAIL"), std::string::npos) << rec.output();
  EXPECT_EQ(file_size(disks.stream("hda")), static_cast<long long>(room[0]));
  EXPECT_EQ(file_size(disks.stream("hdb")), static_cast<long long>(room[1]));
  const std::string walked = walk_to_end({disks.stream("hda"), disks.stream("hdb")});
  ASSERT_EQ(walked.rfind("packets ", 0), 0u) << walked;
  const long long end = std::atoll(walked.c_str() + walked.find(" end ") + 5);
  EXPECT_GT(end, static_cast<long long>(room[0])) << walked;
  EXPECT_LE(end + 4, static_cast<long long>(room[0] + room[1])) << walked;
  rec.stop();

  // Each disk's files by the independent reader: the stream walked from 0
  // (hda) or from its oldest indexed I-frame (hdb begins with the rest of a
  // packet cut at hda's end).
  for (const char* disk : {"/mnt/hda", "/mnt/hdb"}) {
    SCOPED_TRACE(disk);
    uint64_t from = ~uint64_t{0};
    int hours = 0;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(disks.sb.host(std::string(disk) + "1").c_str())) {
      while (const dirent* e = ::readdir(dir)) names.push_back(e->d_name);
      ::closedir(dir);
    }
    for (const std::string& name : names) {
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".db2") != 0) continue;
      ++hours;
      for (const recfx::index_item& it : recfx::read_index(std::string(disk) + "1/" + name))
        if (it.channel != recfx::END_CHANNEL) from = std::min(from, it.offset);
    }
    ASSERT_GT(hours, 0);
    ASSERT_NE(from, ~uint64_t{0});
    const std::string start = std::string(disk) == "/mnt/hda" ? "0" : std::to_string(from);
    const std::string out =
        test_python("tests/dvrcore/storage/index/recfx_check.py", {"--units", disks.sb.host(disk), start});
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_EQ(test_count(out, "\nindex "), hours) << out;
    EXPECT_EQ(test_count(out, "\neve "), hours) << out;
  }
}
