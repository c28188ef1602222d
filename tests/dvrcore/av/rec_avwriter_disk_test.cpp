// The stream writer on disks that fail: partitions that run out of room
// before the files reach their HDDSIZE figure (real ENOSPC answers of the
// simulated partitions), and writes that fail with EIO (the file seam's
// fault table).  What the writer leaves is read back by the tests' own
// readers and the python checker.
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mid_util_halt.h"
#include "plat_fs_testing.h"
#include "rec_avwriter_fixture.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

constexpr uint64_t kBlock = 4096;

class avwriter_disk_test : public avwriter_test {
 protected:
  // Fills the partition mounted at `mount` with a file of its own so that
  // `room` bytes (whole blocks) are left; the filler is sparse (the
  // partition counts a file by its size).
  void leave_room(const std::string& mount, uint64_t room) {
    struct statfs st {};
    ASSERT_EQ(plat_statfs(mount.c_str(), &st), 0);
    const uint64_t free_bytes = static_cast<uint64_t>(st.f_bavail) * kBlock;
    ASSERT_GE(free_bytes, room);
    test_sandbox::write_file(filler(mount), "");
    ASSERT_EQ(::truncate(filler(mount).c_str(), static_cast<off_t>(free_bytes - room)), 0);
  }
  void give_room_back(const std::string& mount) { ASSERT_EQ(::unlink(filler(mount).c_str()), 0); }
  std::string filler(const std::string& mount) const { return sb_.host(mount + "/filler"); }

  // Where a disk's stream is walked from: its oldest indexed I-frame (a disk
  // the recording carried over to begins with the rest of a cut packet).
  static uint64_t first_item(const std::string& prefix, uint32_t t) {
    uint64_t from = ~uint64_t{0};
    for (const recfx::index_item& it : recfx::read_index(recfx::index_path(prefix, t)))
      if (it.channel != recfx::END_CHANNEL) from = std::min(from, it.offset);
    return from;
  }
};

std::string prefix_of(int disk) { return std::string("/mnt/hd") + static_cast<char>('a' + disk); }

// A partition with less room than its HDDSIZE figure: the write that meets
// the disk's end is cut short (ENOSPC) and the file ends there; the rest of
// the buffer goes to the next disk, and on again when that one has less room
// than the rest.  Joined, the stream files hold every byte sent and the end
// code; nothing is written twice, no file grows past its disk's room, and
// each disk's index and event list read back whole.
class avwriter_carry_test : public avwriter_disk_test {
 protected:
  // room: the bytes each disk's stream may take (0: all its HDDSIZE); the
  // recording ends on the last disk given.
  void carry_over(const std::vector<uint64_t>& room) {
    DVR_REQUIRE_HOST_TOOL("python3");
    disks(std::vector<int>(room.size(), 1), 0);
    for (size_t d = 0; d < room.size(); ++d)
      if (room[d]) leave_room(prefix_of(static_cast<int>(d)) + "3", room[d]);
    start();
    on();
    stream(2 * WR_BUF_SIZE + 0x30000, 2048);
    off();
    idle();
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(getstat_hdd_full(), 0);
    const int last = static_cast<int>(room.size()) - 1;
    EXPECT_EQ(avwriter_test_state().fname, recfx::stream_path(prefix_of(last)));
    std::vector<uint8_t> joined;
    for (int d = 0; d <= last; ++d) {
      const auto f = file_bytes(sb_, recfx::stream_path(prefix_of(d)));
      if (room[static_cast<size_t>(d)]) {
        EXPECT_EQ(f.size(), room[static_cast<size_t>(d)]) << d;
      }
      joined.insert(joined.end(), f.begin(), f.end());
    }
    EXPECT_EQ(joined, cat(sent_, end_code()));
    for (int d = 0; d <= last; ++d) {
      const uint64_t from = first_item(prefix_of(d), kHour);
      ASSERT_NE(from, ~uint64_t{0}) << d;
      EXPECT_EQ(check_disk(prefix_of(d), d == 0 ? 0 : from), "") << d;
      if (d > 0) {
        EXPECT_EQ(eve(prefix_of(d), kHour).substr(0, 2), "H ") << "the hour goes on on the next disk";
      }
    }
  }
};

TEST_F(avwriter_carry_test, TheSecondBufferMeetsTheDisksEnd) { carry_over({0x98000, 0}); }
TEST_F(avwriter_carry_test, TheDiskEndsWhereABufferDoes) { carry_over({0x80000, 0}); }
TEST_F(avwriter_carry_test, TheRestIsLargerThanTheNextDisksRoom) { carry_over({0x98000, 0x40000, 0}); }

// The last disk's partition runs out of room with overwrite off: the
// recording stops as at the end of the last disk ("Disk Full": the flag and
// msg_rec_hddfull), its end code within what the disk took; what reached the
// disk before stays whole, and every index item points at its I-frame.
TEST_F(avwriter_disk_test, AFullLastPartitionStopsWithDiskFull) {
  DVR_REQUIRE_HOST_TOOL("python3");
  disks({2}, 0);
  leave_room("/mnt/hda3", 0x98000);
  start();
  on();
  stream(2 * WR_BUF_SIZE, 2048);  // an I-frame every 13 packets of 2 KiB
  idle();
  const auto msgs = posted();
  EXPECT_EQ(count_of(msgs, msg_rec_hddfull), 1);
  EXPECT_EQ(getstat_hdd_full(), 1);
  EXPECT_FALSE(avwriter_test_state().fd_open);
  const auto f = file_bytes(sb_, kStream1);
  ASSERT_EQ(f.size(), 0x98000u) << "what the disk took";
  // The first buffer as it was sent, then what fitted up to an I-frame, and
  // the end code there.
  const uint64_t end = get_rec_offset(kStream1.c_str());
  ASSERT_LE(end + 4, f.size());
  EXPECT_GE(end, WR_BUF_SIZE);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + static_cast<long>(end)),
            std::vector<uint8_t>(sent_.begin(), sent_.begin() + static_cast<long>(end)));
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + static_cast<long>(end), f.begin() + static_cast<long>(end) + 4),
            end_code());
  EXPECT_EQ(check_disk("/mnt/hda"), "");
  // Later records are released unwritten.
  video(1, 4096);
  off();
  idle();
  EXPECT_EQ(file_bytes(sb_, kStream1), f);
}

// A stream write failing with EIO stops the program (halt code 11): a disk
// that fails is not written around.  What reached the disk before stays:
// the restart's inspection ends the recording before its newest indexed
// I-frame, the next recording goes on there, and the stream and index read
// back whole.
TEST_F(avwriter_disk_test, AStreamWriteFailingWithEioHalts) {
  DVR_REQUIRE_HOST_TOOL("python3");
  disks({4});
  EXPECT_EXIT(
      {
        plat_fs_add_fault({plat_fs_op::write, kStream1, 3, EIO, true});
        start();
        on();
        stream(3 * WR_BUF_SIZE, 2048);
        idle();
        std::_Exit(0);
      },
      testing::ExitedWithCode(HALT_REC_FILE), "WRITE FAIL");
  const auto before = file_bytes(sb_, kStream1);
  ASSERT_EQ(before.size(), 2 * WR_BUF_SIZE) << "two buffers were written";
  start();  // the restart
  const uint64_t resume = avwriter_test_state().foffset;
  EXPECT_GT(resume, WR_BUF_SIZE);
  EXPECT_LT(resume, 2 * WR_BUF_SIZE);
  on();
  stream(0x20000, 2048);
  off();
  idle();
  const auto after = file_bytes(sb_, kStream1);
  ASSERT_EQ(after.size(), resume + sent_.size() + 4);
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + static_cast<long>(resume)),
            std::vector<uint8_t>(before.begin(), before.begin() + static_cast<long>(resume)));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + static_cast<long>(resume),
                                 after.begin() + static_cast<long>(resume + sent_.size())),
            sent_)
      << "the next recording begins where the inspection ended the last";
  EXPECT_EQ(std::vector<uint8_t>(after.end() - 4, after.end()), end_code());
  EXPECT_EQ(check_disk("/mnt/hda"), "");
}

// Partition 1 (the hour's index and event list) cannot be written for a
// while: full (ENOSPC, with a line of the event list and an index item
// crossing into a block the disk no longer has) or failing (EIO).  The
// stream goes on; meanwhile the files on the disk hold what was written
// before, whole (a torn line is cut off again); once the disk takes writes
// again, what waited is written: every I-frame is indexed and every line is
// whole.
class avwriter_part1_test : public avwriter_disk_test {
 protected:
  // P-frames up to the end of the buffer, which then goes out.
  void fill_buffer() {
    while (sent_.size() % WR_BUF_SIZE)
      send(0, static_cast<uint32_t>(std::min<size_t>(2048, WR_BUF_SIZE - sent_.size() % WR_BUF_SIZE)), 2, kT + 2);
  }
  void iframe(uint32_t sec, uint32_t usec) {
    iframes_.push_back(sent_.size());
    send(static_cast<int>(iframes_.size() % 16), 1024, 1, sec, usec);
  }
  void partition_one_fails(bool full) {
    // 113 lines of 36 bytes fill a 4 KiB block but 28 bytes; 168 items of
    // 24 bytes after the 32-byte header leave room for one more and 8 bytes.
    constexpr int kLines = 113;
    constexpr size_t kItems = 168;
    disks({8});
    start();
    mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0xFFFF}, kT);
    iframe(kT, 0);
    // 56 alarms, each an 'S' and an 'E' line: with the timer's 'S' line,
    // kLines lines.
    for (int i = 0; i < (kLines - 1) / 2; ++i) {
      mode(WR_MSG_MODE_ON, CUR_REC_ALARM, {0, 0xFFFF, 1}, kT + 1);
      iframe(kT + 1, static_cast<uint32_t>(2 * i + 1));
      mode(WR_MSG_MODE_OFF, CUR_REC_ALARM, {0, 0xFFFF, 0}, kT + 1);
    }
    while (iframes_.size() < kItems) iframe(kT + 2, static_cast<uint32_t>(iframes_.size()));
    fill_buffer();
    idle();
    const std::string eve_before = eve("/mnt/hda", kT);
    ASSERT_EQ(eve_before.size(), kLines * 36u);
    ASSERT_EQ(recfx::read_index(recfx::index_path("/mnt/hda", kT)).size(), kItems);

    if (full) {
      leave_room("/mnt/hda1", 0);
    } else {
      plat_fs_add_fault({plat_fs_op::write, "/mnt/hda1/", 1, EIO, true});
    }
    mode(WR_MSG_MODE_ON, CUR_REC_MOTION, {0, 0xFFFF, 0, 2}, kT + 3);
    for (int i = 0; i < 40; ++i) iframe(kT + 3, static_cast<uint32_t>(i));
    fill_buffer();
    idle();
    EXPECT_EQ(eve("/mnt/hda", kT), eve_before) << "no torn line";
    // The item that fits the last block may have gone in, no more.
    const size_t during = recfx::read_index(recfx::index_path("/mnt/hda", kT)).size();
    EXPECT_GE(during, kItems);
    EXPECT_LE(during, kItems + (full ? 1 : 0));
    EXPECT_EQ(check_disk("/mnt/hda"), "");

    if (full) {
      give_room_back("/mnt/hda1");
    } else {
      plat_fs_clear_faults();
    }
    iframe(kT + 4, 0);
    mode(WR_MSG_MODE_OFF, CUR_REC_TIMER, {}, kT + 5);
    idle();
    const std::string eve_after = eve("/mnt/hda", kT);
    EXPECT_EQ(eve_after.substr(0, eve_before.size()), eve_before);
    EXPECT_EQ(eve_after.substr(std::min(eve_after.size(), eve_before.size())),
              recfx::eve_text({'S', 'M', {0, 0xFFFF, 0, 2, 0}, kT + 3}) + recfx::eve_text({'E', 'S', {}, kT + 5}));
    std::vector<uint64_t> offsets;
    for (const recfx::index_item& it : recfx::read_index(recfx::index_path("/mnt/hda", kT)))
      if (it.channel != recfx::END_CHANNEL) offsets.push_back(it.offset);
    std::sort(offsets.begin(), offsets.end());  // the index is in key order
    EXPECT_EQ(offsets, iframes_) << "every I-frame is indexed";
    EXPECT_EQ(check_disk("/mnt/hda"), "");
    EXPECT_EQ(file_bytes(sb_, kStream1), cat(sent_, end_code()));
  }

  static constexpr uint32_t kT = kHour + 100;
  std::vector<uint64_t> iframes_;
};

TEST_F(avwriter_part1_test, FullPartition) {
  DVR_REQUIRE_HOST_TOOL("python3");
  partition_one_fails(true);
}

TEST_F(avwriter_part1_test, FailingWrites) {
  DVR_REQUIRE_HOST_TOOL("python3");
  plat_fs_fault_scope faults;
  partition_one_fails(false);
}

}  // namespace
