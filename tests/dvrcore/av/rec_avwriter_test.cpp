// The stream file writer on small recording disks of the simulated board:
// what reaches MPEG_STREAM byte for byte, the resume rule, the moves to the
// next disk, the disk-full stop, overwrite, and the oldest hour that the
// player or the backup reads.  The test thread plays the controller: it takes
// what the writer posts from the controller's queue.
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bkup_control.h"
#include "main_controller.h"
#include "main_controller_testing.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "mid_util_vbuf.h"
#include "plat_fs.h"
#include "play_data_read_testing.h"
#include "rec_avwriter_testing.h"
#include "rec_main.h"
#include "rec_mode.h"
#include "sim_disks.h"
#include "sim_storage_cmds.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"

namespace {

constexpr uint32_t kHour = 1'700'002'800;
constexpr uint64_t kMiB = 1 << 20;
const std::string kStream1 = "/mnt/hda3/MPEG_STREAM";
const std::string kStream2 = "/mnt/hdb3/MPEG_STREAM";

std::vector<uint8_t> file_bytes(const test_sandbox& sb, const std::string& board_path) {
  const std::string s = test_sandbox::read_file(sb.host(board_path));
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> end_code() { return {0x00, 0x00, 0xB7, 0x01}; }

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Counts the overwrite notices the backup got.
std::atomic<int> s_backup_notices{0};
std::atomic<int32_t> s_backup_hour{-1};
int32_t backup_hour() { return s_backup_hour.load(); }
int backup_notice() {
  s_backup_notices.fetch_add(1);
  return 1;
}

class avwriter_test : public ::testing::Test {
 protected:
  avwriter_test() : sb_(false) {
    sb_.fake_clock(kHour + 100);
    sim_storage_install_commands(sb_.runner());
    storage_table_reset();
    hddman_reset();
    evelist_reset();
    controller_reset();
    msg_queue_open();  // this thread takes the controller's messages
    load_default_sysconf(getconf_ptr());
    setstat_hdd_full(0);
    vbuf_init(REC_VBUF_SIZE);
    avwriter_set_backup_hour_hook(backup_hour);
    avwriter_set_backup_overwrite_hook(backup_notice);
    s_backup_hour = -1;
    s_backup_notices = 0;
  }
  ~avwriter_test() override {
    avwriter_test_reset();
    play_test_set_play_hour(-1);
    avwriter_set_backup_hour_hook(nullptr);
    avwriter_set_backup_overwrite_hook(nullptr);
    EXPECT_EQ(vbuf_free_count(), VBUF_COUNT);
    evelist_reset();
    hddman_reset();
    storage_table_reset();
    controller_reset();
    setstat_hdd_full(0);
  }

  // Recording disks hda, hdb, ... of the given HDDSIZE in MiB, listed, and the
  // writer started on them.
  void disks(const std::vector<int>& mib, int overwrite = 1) {
    const char* nodes[] = {"hda", "hdb", "hdc"};
    for (size_t i = 0; i < mib.size(); ++i) {
      sim_disk_spec d;
      d.node = nodes[i];
      d.hddsize = static_cast<uint64_t>(mib[i]) * kMiB;
      ASSERT_EQ(sim_disk_add(d), 0);
    }
    check_mounted_hdds();
    hddman_install_hdd();
    hddman_setup_active_hdd_count();
    getconf_ptr()->m_system.m_disk_mode.disk_end_mode = overwrite;
  }
  void start() { ASSERT_EQ(avwriter_init(), 0); }

  // Sends one packet as the recorder does: records of at most 32 KiB, the
  // first with its seconds and microseconds.
  void packet(const std::vector<uint8_t>& bytes, int ch, bool audio, int ptype, uint32_t sec, uint32_t usec = 0) {
    ASSERT_EQ(bytes.size() % 32, 0u);
    size_t done = 0;
    while (done < bytes.size()) {
      const size_t n = std::min<size_t>(bytes.size() - done, 0x8000);
      vbuf* b = vbuf_alloc();
      ASSERT_NE(b, nullptr);
      const bool last = done + n == bytes.size();
      b->data[0] = static_cast<uint8_t>(ch << 4 | (audio ? 3 : 2));
      b->data[1] = static_cast<uint8_t>((done == 0 ? ptype : 0) << 4 | (last ? 0x08 : 0));
      b->data[2] = static_cast<uint8_t>((n / 32) & 0xFF);
      b->data[3] = static_cast<uint8_t>((n / 32) >> 8);
      b->offset = 8;
      b->length = static_cast<uint32_t>(n);
      std::memcpy(b->data + 8, bytes.data() + done, n);
      const dvr_message m = {WR_MSG_RECORD, reinterpret_cast<uintptr_t>(b), done == 0 ? sec : 0u,
                             done == 0 ? usec : 0u};
      writer_put(&m);
      done += n;
    }
  }
  // A video packet of `length` bytes; its bytes are appended to `sent`.
  void video(int ch, uint32_t length, int ptype = 1) {
    recfx::packet p;
    p.channel = static_cast<uint8_t>(ch);
    p.picture_type = static_cast<uint8_t>(ptype);
    p.length = length;
    p.time = kHour + 100 + seq_;
    p.usec = 1000 * (seq_ % 1000);
    ++seq_;
    const auto bytes = recfx::packet_bytes(p);
    packet(bytes, ch, false, ptype, p.time, p.usec);
    sent_.insert(sent_.end(), bytes.begin(), bytes.end());
  }
  // Video packets of the given total length (whole 32-byte units).
  void stream(uint64_t total, uint32_t each = 40000) {
    while (total > 0) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(total, each));
      video(static_cast<int>(seq_ % 16), n, seq_ % 13 == 0 ? 1 : 2);
      total -= n;
    }
  }
  void mode(uintptr_t type, int mode, std::vector<uint32_t> masks) {
    rec_mode_snapshot s{};
    for (size_t i = 0; i < masks.size() && i + 1 < REC_MODES; ++i) s.mask[i + 1] = masks[i];
    const dvr_message m = {type, static_cast<uintptr_t>(mode), reinterpret_cast<uintptr_t>(rec_mode_snapshot_new(s)),
                           kHour + 100};
    writer_put(&m);
  }
  void on() { mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0xFFFF}); }
  void off() { mode(WR_MSG_MODE_OFF, CUR_REC_TIMER, {}); }
  void idle() { ASSERT_EQ(avwriter_test_idle(60000), 0); }

  // Messages the writer posted to the controller.
  static std::vector<dvr_message> posted() {
    std::vector<dvr_message> v;
    dvr_message m;
    while (msg_take(&m, 0) == 0) v.push_back(m);
    return v;
  }
  static int count_of(const std::vector<dvr_message>& v, uint32_t id) {
    return static_cast<int>(std::count_if(v.begin(), v.end(), [id](const dvr_message& m) { return m.id == id; }));
  }

  test_sandbox sb_;
  std::vector<uint8_t> sent_;
  uint32_t seq_ = 0;
};

// Packets of two recordings, across a buffer write: the file holds them back
// to back, the second over the first one's end code, and the end code after
// the last; the offset readers may read to is the end code's.
TEST_F(avwriter_test, RecordsAndModeMessagesGiveTheStreamByteForByte) {
  disks({4});
  start();
  EXPECT_EQ(avwriter_test_state().fname, kStream1);
  on();
  stream(0x80000 + 0x3060);  // one full buffer and a part
  off();
  idle();
  const uint64_t first_end = sent_.size();
  EXPECT_EQ(file_bytes(sb_, kStream1), cat(sent_, end_code()));
  EXPECT_EQ(get_rec_offset(kStream1.c_str()), first_end);
  EXPECT_EQ(get_rec_offset(kStream2.c_str()), REC_OFFSET_NONE);
  EXPECT_EQ(get_rec_offset("/mnt/hda3/MPEG_STREAM2"), REC_OFFSET_NONE);
  EXPECT_FALSE(avwriter_test_state().fd_open);

  on();
  stream(3 * 32 * 1000);
  // Mode messages of the second cause: the file stays open.
  mode(WR_MSG_MODE_ON, CUR_REC_ALARM, {0, 0xFFFF, 0x0003});
  video(3, 4096);
  idle();
  const avwriter_state mid = avwriter_test_state();
  EXPECT_TRUE(mid.fd_open);
  mode(WR_MSG_MODE_OFF, CUR_REC_ALARM, {0, 0xFFFF, 0});
  idle();
  const avwriter_state after = avwriter_test_state();
  EXPECT_TRUE(after.fd_open) << "the schedule still records";
  EXPECT_EQ(after.foffset, mid.foffset);
  EXPECT_EQ(after.wr_offset, mid.wr_offset);
  off();
  idle();
  EXPECT_FALSE(avwriter_test_state().fd_open);
  EXPECT_EQ(file_bytes(sb_, kStream1), cat(sent_, end_code()));
  EXPECT_EQ(get_rec_offset(kStream1.c_str()), sent_.size());
  EXPECT_TRUE(posted().empty());
}

// Where a recording resumes: the buffer starts at the 4 KB block at or below
// the resume offset, holding the bytes before it; the new data replaces the
// end code found there (a missing one is traced and the data goes there all
// the same).
TEST_F(avwriter_test, ResumeRewritesTheBlockUpToTheResumePoint) {
  struct row {
    uint64_t resume;
    bool end_code;
    uint64_t base;
  };
  const row rows[] = {
      {0, true, 0},               // from the start
      {0x12345, true, 0x12000},   //
      {0x12FFE, true, 0x12000},   // the end code runs into the next block
      {0x13000, true, 0x13000},   // a block boundary
      {0x12345, false, 0x12000},  // no end code there
  };
  disks({4});
  start();
  std::vector<uint8_t> old(0x14000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 7 + 1);
  for (const row& r : rows) {
    SCOPED_TRACE("resume at " + std::to_string(r.resume));
    std::vector<uint8_t> before(old.begin(), old.end());
    if (r.resume + 4 > before.size()) before.resize(r.resume + 4, 0x55);
    if (r.end_code) std::memcpy(before.data() + r.resume, end_code().data(), 4);
    test_sandbox::write_file(sb_.host(kStream1), std::string(before.begin(), before.end()));
    avwriter_test_set_foffset(r.resume);
    sent_.clear();
    testing::internal::CaptureStderr();
    on();
    idle();
    const avwriter_state st = avwriter_test_state();
    EXPECT_EQ(st.foffset, r.base);
    EXPECT_EQ(static_cast<uint64_t>(st.wr_offset), r.resume - r.base);
    video(2, 64);
    off();
    idle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("code=0x") != std::string::npos, !r.end_code) << err;
    std::vector<uint8_t> want(before.begin(), before.begin() + static_cast<long>(r.resume));
    want = cat(cat(want, sent_), end_code());
    if (want.size() < before.size())
      want.insert(want.end(), before.begin() + static_cast<long>(want.size()), before.end());
    EXPECT_EQ(file_bytes(sb_, kStream1), want);
    EXPECT_EQ(get_rec_offset(kStream1.c_str()), r.resume + sent_.size());
    avwriter_test_set_foffset(0);
  }
}

// A resume point with fewer than 4 bytes left before the size limit counts as
// a full file: the recording goes on at the start of the next disk.
TEST_F(avwriter_test, ResumeAtTheVeryEndMovesToTheNextDisk) {
  disks({1, 1});
  start();
  test_sandbox::write_file(sb_.host(kStream1), std::string(kMiB, '\x11'));
  avwriter_test_set_foffset(kMiB - 2);
  on();
  video(4, 96);
  off();
  idle();
  EXPECT_EQ(avwriter_test_state().fname, kStream2);
  EXPECT_EQ(file_bytes(sb_, kStream2), cat(sent_, end_code()));
  EXPECT_EQ(file_bytes(sb_, kStream1), std::vector<uint8_t>(kMiB, 0x11));
  EXPECT_TRUE(posted().empty());
}

// A write that ends exactly at the size limit moves on with nothing left; a
// write across it splits: the head ends the first file, the rest begins the
// next one, and a packet cut there reassembles.  No file grows past its limit.
TEST_F(avwriter_test, FullFileMovesToTheNextDisk) {
  disks({1, 1});
  start();
  on();
  stream(kMiB);  // two whole buffers: the second reaches the end exactly
  idle();
  avwriter_state st = avwriter_test_state();
  EXPECT_EQ(st.fname, kStream2);
  EXPECT_EQ(st.foffset, 0u);
  EXPECT_EQ(st.wr_offset, 0);
  EXPECT_EQ(file_bytes(sb_, kStream1), sent_);
  const std::vector<uint8_t> first(sent_);
  sent_.clear();
  stream(0x10040);
  off();
  idle();
  EXPECT_EQ(file_bytes(sb_, kStream2), cat(sent_, end_code()));

  // Resume near the end of the second file: the next full buffer splits.
  const std::vector<uint8_t> kept(sent_);
  sent_.clear();
  on();
  stream(kMiB - 0x10040 + 0x3000, 32 * 1111);
  off();
  idle();
  st = avwriter_test_state();
  EXPECT_EQ(st.fname, kStream1) << "wrapped round to the first disk";
  const auto f1 = file_bytes(sb_, kStream1);
  const auto f2 = file_bytes(sb_, kStream2);
  EXPECT_EQ(f2.size(), kMiB);
  ASSERT_GE(f1.size(), 0x3000u);
  std::vector<uint8_t> joined(f2.begin() + 0x10040, f2.end());
  joined.insert(joined.end(), f1.begin(), f1.begin() + static_cast<long>(sent_.size() - joined.size()));
  EXPECT_EQ(joined, sent_);
  EXPECT_EQ(std::vector<uint8_t>(f1.begin() + static_cast<long>(sent_.size() - (kMiB - 0x10040)),
                                 f1.begin() + static_cast<long>(sent_.size() - (kMiB - 0x10040)) + 4),
            end_code());
  EXPECT_EQ(std::vector<uint8_t>(f2.begin(), f2.begin() + 0x10040), kept);
  EXPECT_TRUE(posted().empty());
}

// Overwrite off: at the end of the last disk the recording stops with the end
// code where the data on the disk ends, the disk-full flag and
// msg_rec_hddfull; later records are released unwritten.
TEST_F(avwriter_test, DiskFullWithoutOverwriteStopsWithTheEndCode) {
  disks({1, 1}, 0);
  start();
  on();
  stream(2 * kMiB + 0x20000);
  idle();
  const auto msgs = posted();
  EXPECT_EQ(count_of(msgs, msg_rec_hddfull), 1);
  EXPECT_EQ(getstat_hdd_full(), 1);
  const avwriter_state st = avwriter_test_state();
  EXPECT_FALSE(st.fd_open);
  EXPECT_EQ(st.fname, kStream2);
  const auto f1 = file_bytes(sb_, kStream1);
  const auto f2 = file_bytes(sb_, kStream2);
  EXPECT_EQ(f1, std::vector<uint8_t>(sent_.begin(), sent_.begin() + kMiB));
  // The second disk's last buffer did not fit: the recording ends after the
  // buffers already on the disk, before the packet the last write cut.
  const uint64_t end = (kMiB + 0x80000) / 40000 * 40000 - kMiB;
  ASSERT_EQ(f2.size(), 0x80000u);
  EXPECT_EQ(std::vector<uint8_t>(f2.begin(), f2.begin() + static_cast<long>(end)),
            std::vector<uint8_t>(sent_.begin() + kMiB, sent_.begin() + static_cast<long>(kMiB + end)));
  EXPECT_EQ(std::vector<uint8_t>(f2.begin() + static_cast<long>(end), f2.begin() + static_cast<long>(end) + 4),
            end_code());
  EXPECT_EQ(get_rec_offset(kStream2.c_str()), end);
  // Further records are dropped until a new start.
  video(1, 4096);
  off();
  idle();
  EXPECT_EQ(file_bytes(sb_, kStream2), f2);
}

// Overwrite on: after the last disk the stream continues at offset 0 of the
// first.
TEST_F(avwriter_test, OverwriteWrapsToTheFirstDisk) {
  disks({1, 1}, 1);
  start();
  on();
  stream(2 * kMiB + 0x20000);
  off();
  idle();
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(getstat_hdd_full(), 0);
  EXPECT_EQ(avwriter_test_state().fname, kStream1);
  const auto f1 = file_bytes(sb_, kStream1);
  ASSERT_EQ(f1.size(), kMiB);
  EXPECT_EQ(std::vector<uint8_t>(f1.begin(), f1.begin() + 0x20000),
            std::vector<uint8_t>(sent_.begin() + 2 * kMiB, sent_.end()));
  EXPECT_EQ(std::vector<uint8_t>(f1.begin() + 0x20000, f1.begin() + 0x20004), end_code());
  EXPECT_EQ(file_bytes(sb_, kStream2), std::vector<uint8_t>(sent_.begin() + kMiB, sent_.begin() + 2 * kMiB));
}

// The oldest retained hour lies ahead in the file.  Overwrite off: the disk is
// full before it.  Overwrite on: it is removed, but while the player reads it
// the writer waits for the player's semaphore; the backup on it is told and
// the writer goes on.
TEST_F(avwriter_test, OldestHourAheadIsProtectedOrRemoved) {
  struct row {
    const char* name;
    int overwrite;
    bool player;
    bool backup;
  };
  const row rows[] = {
      {"overwrite off", 0, false, false},
      {"overwrite on", 1, false, false},
      {"player on the oldest hour", 1, true, false},
      {"backup on the oldest hour", 1, false, true},
  };
  disks({2});
  const uint32_t old_hour = kHour - 7200;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    avwriter_test_reset();
    evelist_reset();
    getconf_ptr()->m_system.m_disk_mode.disk_end_mode = r.overwrite;
    plat_unlink(kStream1.c_str());
    plat_unlink("/mnt/hda1/overwrite");
    // Two hours recorded earlier, from 1 MiB and from 1.75 MiB on.
    recfx::write_index(recfx::index_path("/mnt/hda", old_hour), {{old_hour + 5, 0, 0, 0, kMiB}});
    recfx::write_eve(recfx::eve_path("/mnt/hda", old_hour), {{'S', 'S', {0, 1, 0, 0, 0}, old_hour + 5}});
    recfx::write_index(recfx::index_path("/mnt/hda", old_hour + 3600), {{old_hour + 3605, 0, 0, 0, 0x1C0000}});
    recfx::write_eve(recfx::eve_path("/mnt/hda", old_hour + 3600), {{'H', 'S', {0, 1, 0, 0, 0}, old_hour + 3605}});
    play_test_set_play_hour(r.player ? static_cast<int32_t>(old_hour) : -1);
    s_backup_hour = r.backup ? static_cast<int32_t>(old_hour) : -1;
    s_backup_notices = 0;
    sent_.clear();
    start();
    on();
    // The third buffer write reaches 1 MiB.  The records go from another
    // thread: the writer may wait for the player meanwhile.
    std::thread sender([this] { stream(0x180000 + 0x10000); });
    if (r.player) {
      dvr_message m{};
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool got = false;
      while (!got && std::chrono::steady_clock::now() < until) {
        got = msg_take(&m, 0) == 0 && m.id == msg_rec_rmfile;
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(got);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(plat_exists(recfx::index_path("/mnt/hda", old_hour).c_str())) << "removed before the player left";
      EXPECT_EQ(avwriter_test_state().foffset, kMiB);
      sem_post(reinterpret_cast<sem_t*>(m.p1));
    }
    sender.join();
    off();
    idle();
    const auto msgs = posted();
    const bool removed = !plat_exists(recfx::index_path("/mnt/hda", old_hour).c_str());
    if (r.overwrite) {
      EXPECT_TRUE(removed);
      EXPECT_TRUE(plat_exists("/mnt/hda1/overwrite"));
      EXPECT_TRUE(plat_exists(recfx::index_path("/mnt/hda", old_hour + 3600).c_str()));
      EXPECT_EQ(count_of(msgs, msg_rec_hddfull), 0);
      auto f = file_bytes(sb_, kStream1);
      f.resize(std::min(f.size(), sent_.size() + 4));
      EXPECT_EQ(f, cat(sent_, end_code()));
      EXPECT_EQ(avwriter_test_state().first_offset, 0x1C0000);
    } else {
      EXPECT_FALSE(removed);
      EXPECT_EQ(count_of(msgs, msg_rec_hddfull), 1);
      EXPECT_EQ(getstat_hdd_full(), 1);
      // The recording ends before the packet that the last write cut, so
      // the old hour from 1 MiB on is kept.
      const auto f = file_bytes(sb_, kStream1);
      const long end = kMiB / 40000 * 40000;
      ASSERT_EQ(f.size(), kMiB);
      EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + end),
                std::vector<uint8_t>(sent_.begin(), sent_.begin() + end));
      EXPECT_EQ(std::vector<uint8_t>(f.begin() + end, f.begin() + end + 4), end_code());
      EXPECT_EQ(get_rec_offset(kStream1.c_str()), static_cast<uint64_t>(end));
      setstat_hdd_full(0);
    }
    EXPECT_EQ(s_backup_notices.load(), r.backup ? 1 : 0);
  }
}

// Close-all answers the pause after the end code is written; an unknown
// message is traced and left.
TEST_F(avwriter_test, CloseAllAnswersThePause) {
  disks({1});
  start();
  on();
  stream(5000 * 32);
  testing::internal::CaptureStderr();
  const dvr_message odd = {17, 0, 0, 0};
  writer_put(&odd);
  const dvr_message close_all = {WR_MSG_CLOSE_ALL, 0, 0, 0};
  writer_put(&close_all);
  idle();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("rec_avwriter:272,unknown message:0x00000011"),
            std::string::npos);
  const auto msgs = posted();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].id, msg_sub_system_paused);
  EXPECT_EQ(msgs[0].p1, 0u);
  EXPECT_EQ(file_bytes(sb_, kStream1), cat(sent_, end_code()));

  // The resume prepares the writer again; the recording goes on over the end
  // code.
  start();
  on();
  stream(300 * 32);
  off();
  idle();
  EXPECT_EQ(file_bytes(sb_, kStream1), cat(sent_, end_code()));

  // The storage set-up forgets the file: the next recording starts at 0.
  EXPECT_EQ(close_record_files(), 0);
  EXPECT_EQ(get_rec_offset(kStream1.c_str()), 0u);
  EXPECT_EQ(avwriter_test_state().first_offset, -1);
}

// Disks the writer cannot use: none listed (records are released and no path
// is opened), and a disk without a size limit (full at the first write).
TEST_F(avwriter_test, NoDiskOrNoSizeRecordsNothing) {
  start();
  EXPECT_EQ(avwriter_test_state().disk, "");
  on();
  stream(0x90000);
  off();
  idle();
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(get_rec_offset(""), REC_OFFSET_NONE);

  avwriter_test_reset();
  disks({1});
  ASSERT_EQ(plat_unlink("/mnt/hda3/HDDSIZE"), 0);
  hddman_reset();
  check_mounted_hdds();
  hddman_install_hdd();
  getconf_ptr()->m_system.m_disk_mode.disk_end_mode = 1;
  start();
  EXPECT_EQ(avwriter_test_state().fsize, 0u);
  on();
  sent_.clear();
  stream(0x90000);
  off();
  idle();
  EXPECT_EQ(count_of(posted(), msg_rec_hddfull), 1);
  const auto f = file_bytes(sb_, kStream1);
  EXPECT_LE(f.size(), 4u) << "nothing written past a limit of 0";
}

}  // namespace
