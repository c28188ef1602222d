// The stream file writer on small recording disks of the simulated board:
// what reaches MPEG_STREAM byte for byte, the resume rule, the moves to the
// next disk, the disk-full stop, overwrite, and the oldest hour that the
// player or the backup reads.  The test thread plays the controller: it takes
// what the writer posts from the controller's queue.
#include "plat_wait.h"
#include "rec_avwriter_fixture.h"

namespace {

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
  stream(2 * WR_BUF_SIZE - 0x40 + 0x3000, 32 * 1111);  // the second full buffer crosses the end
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
  // The second disk's last buffer did not fit: the recording ends at the
  // buffer's first I-frame (every 13th packet of 40000 bytes); what follows
  // is given up.
  const uint64_t gop = 13 * 40000;
  const uint64_t end = (kMiB + 0x80000 + gop - 1) / gop * gop - kMiB;
  ASSERT_EQ(f2.size(), end + 4);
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
  constexpr uint32_t kBase = 64;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    avwriter_test_reset();
    evelist_reset();
    getconf_ptr()->m_system.m_disk_mode.disk_end_mode = r.overwrite;
    evelist_reset();
    plat_unlink("/mnt/hda1/overwrite");
    // Two hours recorded earlier, from 1 MiB and from 1.75 MiB on, and the
    // newest recording: one packet at 0, closed at kBase, where the writer
    // resumes.
    std::string old(2 * kMiB, '\0');
    recfx::packet p;
    p.length = kBase;
    const auto pk = recfx::packet_bytes(p);
    for (uint64_t at : {uint64_t{0}, kMiB, uint64_t{0x1C0000}})
      old.replace(at, pk.size(), std::string(pk.begin(), pk.end()));
    old.replace(kBase, 4, "\x00\x00\xB7\x01", 4);
    test_sandbox::write_file(sb_.host(kStream1), old);
    recfx::write_index(recfx::index_path("/mnt/hda", kHour),
                       {{kHour + 1, 0, 0, 0, 0}, {kHour + 1, 0, recfx::END_CHANNEL, 0, kBase}});
    recfx::write_eve(recfx::eve_path("/mnt/hda", kHour), {{'S', 'S', {0, 1, 0, 0, 0}, kHour + 1}});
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
      reinterpret_cast<plat_sema*>(m.p1)->post();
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
      f.resize(std::min(f.size(), kBase + sent_.size() + 4));
      EXPECT_EQ(std::vector<uint8_t>(f.begin() + kBase, f.end()), cat(sent_, end_code()));
      EXPECT_EQ(avwriter_test_state().first_offset, 0x1C0000);
    } else {
      EXPECT_FALSE(removed);
      EXPECT_EQ(count_of(msgs, msg_rec_hddfull), 1);
      EXPECT_EQ(getstat_hdd_full(), 1);
      // The recording ends before the packet that the last write cut, so
      // the old hour from 1 MiB on is kept.
      const auto f = file_bytes(sb_, kStream1);
      const long end = kBase + (kMiB - kBase) / (13 * 40000) * (13 * 40000);  // the newest I-frame on the disk
      ASSERT_EQ(f.size(), 2 * kMiB);
      EXPECT_EQ(std::vector<uint8_t>(f.begin() + kBase, f.begin() + end),
                std::vector<uint8_t>(sent_.begin(), sent_.begin() + end - kBase));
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
