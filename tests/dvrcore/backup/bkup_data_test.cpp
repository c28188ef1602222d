// The copy loop on recordings of two disks built by the recording fixture:
// what reaches the medium (byte for byte, against the packets the span
// should take), the end of a span, a packet across a stream-file end,
// unreadable packets, a missing source, the medium's free space, DVD
// sessions and their burns, interrupts at the next I-frame, and the
// progress messages.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkup_control.h"
#include "bkup_control_testing.h"
#include "bkup_copy_fixture.h"
#include "bkup_data.h"
#include "bkup_data_testing.h"
#include "main_sysstat.h"
#include "mid_fman_storage_api.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "test_control_spy.h"
#include "test_tools.h"
#include "test_wait.h"

namespace bkcopy {
namespace {

constexpr uint32_t kMaskA = 0x5;  // cameras 1 and 3

std::vector<uint8_t> with_end(std::vector<uint8_t> b) {
  b.insert(b.end(), recfx::END_CODE, recfx::END_CODE + 4);
  return b;
}

// Where two stream files part, for failure messages: the byte, and the
// packets there (start code, time, PTS, picture type) of each.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  size_t at = n;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) {
      at = i;
      break;
    }
  if (at == n && a.size() == b.size()) return "equal";
  std::string out = "first difference at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + "/" +
                    std::to_string(b.size());
  for (const std::vector<uint8_t>* f : {&a, &b}) {
    size_t pos = 0;
    while (pos + 32 <= f->size()) {
      const recfx::header_fields h = recfx::decode_header(f->data() + pos);
      const size_t next = pos + (h.length + 31) / 32 * 32;
      if (next > at || h.length < 32) {
        char line[160];
        std::snprintf(line, sizeof line, "; packet at %zu: code %x time %u pts %llu type %d", pos, h.start_code, h.time,
                      static_cast<unsigned long long>(h.pts), h.picture_type);
        out += line;
        break;
      }
      pos = next;
    }
  }
  return out;
}

bool mounted(const test_sandbox& sb, const std::string& dev) {
  const std::string mounts = test_sandbox::read_file(sb.host("/proc/mounts"));
  return mounts.find(dev + " ") != std::string::npos;
}

class BackupCopy : public copy_fixture {
 protected:
  std::vector<uint8_t> stick_file(const std::string& rel = "20231114/BK0000.bu") {
    return read_bytes(host(stick_files() + "/" + rel));
  }
  void clear_stick() {
    ASSERT_EQ(plat_remove_all(stick_files().c_str()), 0);
    ASSERT_EQ(plat_mkdirs(stick_files().c_str(), 0755), 0);
  }
  std::vector<posted> of_id(uint32_t id) {
    std::vector<posted> out;
    for (const posted& m : messages())
      if (m.id == id) out.push_back(m);
    return out;
  }
};

// Spans copied to the stick: each chosen camera up to its first I-frame
// past the end, across the disks, and with a camera that recorded nothing
// the copy ends with the first packet more than 14 s after the end.
TEST_F(BackupCopy, SpansToTheStick) {
  record();
  install();
  struct row {
    const char* what;
    uint32_t mask, from, to;
  };
  const row rows[] = {
      {"one disk", kMaskA, kH0 + 3520, kH0 + 3540},
      {"across the disks", 0x3, kH1 + 20, kH1 + 60},
      {"a camera without recordings", 0x21, kH0 + 3520, kH0 + 3530},
  };
  const std::vector<uint8_t> stick = device("/dev/sdb");
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    clear_messages();
    clear_stick();
    const std::vector<size_t> want = expected_packets(r.mask, r.from, r.to);
    ASSERT_GT(want.size(), 20u);
    testing::internal::CaptureStderr();
    const int result = run_backup(stick, STORAGE_KIND_USB_MEM, r.mask, r.from, r.to, 4 * kMiB);
    const std::string trace = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, BACKUP_OK) << trace;
    const std::vector<uint8_t> got = stick_file();
    const std::vector<uint8_t> expect = with_end(bytes_of(want));
    EXPECT_TRUE(got == expect) << first_difference(got, expect);
    EXPECT_FALSE(mounted(sb, "/dev/sdb1")) << "the stick is released";
    if (r.mask & 0x20) {
      const std::string line = "out of backup time: time -> " + std::to_string(r.to + 15);
      EXPECT_NE(trace.find(line), std::string::npos) << "ends 15 s of recording after the end";
    }
    const std::vector<posted> all = messages();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.front().id, msg_backup_make_image);
    EXPECT_EQ(all.front().p1, 0u);
    EXPECT_EQ(all.front().p2, 1u);
    EXPECT_EQ(all.front().p3, 0);
    EXPECT_EQ(all.back().id, msg_backup_progress);
    EXPECT_EQ(all.back().p3, 100);
    EXPECT_EQ(get_backup_info()->state_msg[0].load(), static_cast<uint32_t>(msg_backup_progress));
  }
}

// A packet that the full disk cut in two is taken whole from the next
// disk's file, copied or skipped.
TEST_F(BackupCopy, PacketAcrossTheStreamFileEnd) {
  record(true);
  install();
  const std::vector<uint8_t> stick = device("/dev/sdb");
  for (uint32_t mask : {0x1u, 0x4u}) {
    SCOPED_TRACE(mask);
    clear_stick();
    const std::vector<size_t> want = expected_packets(mask, kH1 + 30, kH1 + 50);
    const bool split_copied = std::any_of(want.begin(), want.end(), [&](size_t i) {
      return packets[i].disk == 0 && packets[i].sec == kH1 + 39 && packets[i].usec == 990000;
    });
    EXPECT_EQ(split_copied, mask == 0x1);
    ASSERT_EQ(run_backup(stick, STORAGE_KIND_USB_MEM, mask, kH1 + 30, kH1 + 50, 4 * kMiB), BACKUP_OK);
    const std::vector<uint8_t> got = stick_file();
    const std::vector<uint8_t> expect = with_end(bytes_of(want));
    EXPECT_TRUE(got == expect) << first_difference(got, expect);
  }
}

// A header that is no packet, and a packet too long to be held: the copy
// goes on from the first I-frame a second after the last packet it took.
TEST_F(BackupCopy, UnreadablePacketsAreSteppedOver) {
  struct row {
    const char* what;
    bool junk;
  };
  for (const row r : {row{"junk start code", true}, row{"oversize packet", false}}) {
    SCOPED_TRACE(r.what);
    packets.clear();
    disk_a = recfx::recording("/mnt/hda");
    if (r.junk) {
      record();
      // Camera 1's second picture of kH0 + 3525.
      size_t at = 0;
      for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i].ch == 0 && packets[i].sec == kH0 + 3525 && packets[i].usec == 350000) at = i;
      ASSERT_NE(at, 0u);
      spoil_start_code(at);
    } else {
      record(false, kH0 + 3526);
    }
    install();
    clear_stick();
    const std::vector<size_t> want = expected_packets(kMaskA, kH0 + 3520, kH0 + 3540);
    ASSERT_EQ(run_backup(device("/dev/sdb"), STORAGE_KIND_USB_MEM, kMaskA, kH0 + 3520, kH0 + 3540, 4 * kMiB),
              BACKUP_OK);
    const std::vector<uint8_t> got = stick_file();
    const std::vector<uint8_t> expect = with_end(bytes_of(want));
    EXPECT_TRUE(got == expect) << first_difference(got, expect);
    // The copy skipped something: fewer packets than the span without the fault.
    std::vector<file_packet> walked;
    ASSERT_TRUE(walk(got, &walked));
    EXPECT_EQ(walked.size(), want.size());
  }
}

// No source stream file, or no recording in the span: 9 before anything is
// written, the recorder stays up and the stick is released.
TEST_F(BackupCopy, MissingSourceOrEmptySpanFails) {
  record();
  install();
  const std::vector<uint8_t> stick = device("/dev/sdb");
  EXPECT_EQ(run_backup(stick, STORAGE_KIND_USB_MEM, kMaskA, kH1 + 500, kH1 + 600, kMiB), BACKUP_FAIL);
  EXPECT_EQ(run_backup(stick, STORAGE_KIND_USB_MEM, 0x100, kH0 + 3520, kH0 + 3540, kMiB), BACKUP_FAIL);
  ASSERT_EQ(plat_unlink("/mnt/hda3/MPEG_STREAM"), 0);
  EXPECT_EQ(run_backup(stick, STORAGE_KIND_USB_MEM, kMaskA, kH0 + 3520, kH0 + 3540, kMiB), BACKUP_FAIL);
  EXPECT_FALSE(mounted(sb, "/dev/sdb1"));
  EXPECT_FALSE(plat_exists((stick_files() + "/20231114/BK0000.bu").c_str()));
  EXPECT_EQ(get_backup_info()->src_fd.load(), -1);
  EXPECT_EQ(backup_current_hour(), -1);
}

// Names that would leave the folder or that media refuse end the backup
// before anything is written.
TEST_F(BackupCopy, BadNamesFailBeforeWriting) {
  record();
  install();
  const std::vector<uint8_t> stick = device("/dev/sdb");
  struct row {
    const char* name;
    const char* folder;
  };
  const row rows[] = {{"", "20231114"}, {"a/b", "20231114"}, {"..", "20231114"},     {"BK", ".."},
                      {"BK", "x/.."},   {"BK", ""},          {"B\x01K", "20231114"}, {"BK*", "20231114"}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " / " + r.folder);
    EXPECT_EQ(run_backup(stick, STORAGE_KIND_USB_MEM, kMaskA, kH0 + 3520, kH0 + 3540, kMiB, 0, r.name, r.folder),
              BACKUP_FAIL);
    for (const std::string& c : commands()) EXPECT_EQ(c.find("sdb"), std::string::npos) << "not even mounted: " << c;
  }
}

// The stick's free space is measured after mounting; the backup stops with
// 9 when less than 3 MiB would remain, its file complete to the end code.
TEST_F(BackupCopy, StickFreeSpaceIsMeasured) {
  record();
  install();
  const std::vector<uint8_t> stick = device("/dev/sdb");
  char mp[STORAGE_TEXT] = {};
  ASSERT_EQ(attach_storage(stick.data(), mp), 0);
  struct statvfs st;
  ASSERT_EQ(plat_statvfs(mp, &st), 0);
  const int64_t avail = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
  const int64_t leave = 5 * kMiB;
  {
    const std::string filler = plat_path(std::string(mp) + "/filler");
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(1 << 20, 'x');
    for (int64_t n = 0; n < avail - leave; n += static_cast<int64_t>(block.size()))
      ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    ::close(fd);
  }
  ASSERT_EQ(detach_storage(stick.data()), 0);
  const std::vector<size_t> want = expected_packets(kMaskA, kH0 + 3505, kH1 + 30);
  ASSERT_GT(bytes_of(want).size(), static_cast<size_t>(leave));
  testing::internal::CaptureStderr();
  const int result = run_backup(stick, STORAGE_KIND_USB_MEM, kMaskA, kH0 + 3505, kH1 + 30, 8 * kMiB, 1LL << 40);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, BACKUP_FAIL);
  EXPECT_NE(trace.find("it's time to stop backup due to lack of space"), std::string::npos);
  const int64_t measured = get_backup_info()->para.b_availsize;
  EXPECT_LE(measured, leave) << "the screen's figure is replaced";
  EXPECT_GT(measured, leave - 2 * kMiB);
  const std::vector<uint8_t> got = stick_file();
  std::vector<file_packet> walked;
  ASSERT_TRUE(walk(got, &walked));
  const std::vector<uint8_t> all = bytes_of(want);
  ASSERT_LT(got.size() - 4, all.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end() - 4, all.begin())) << "a prefix of the span";
  EXPECT_GE(static_cast<int64_t>(got.size()), measured - 4 * kMiB);
  EXPECT_EQ(get_backup_info()->interrupt.load(), static_cast<uint32_t>(BACKUP_INT_NO_SPACE));
  EXPECT_FALSE(mounted(sb, "/dev/sdb1"));
}

// A DVD backup of three sessions (the session capacity made 1 MiB): 'Z'
// then 'M' burns, the eject with the last; each later session begins at the
// earliest of the cameras' last I-frames of the session before; nothing is
// lost between the sessions.
TEST_F(BackupCopy, DvdSessions) {
  record();
  install();
  bkup_test_set_limits(kMiB, -1);
  const uint32_t from = kH0 + 3510, to = kH0 + 3572;
  const std::vector<size_t> want = expected_packets(kMaskA, from, to);
  const std::vector<uint8_t> all = bytes_of(want);
  ASSERT_GT(all.size(), 2 * kMiB + kMiB / 4);
  ASSERT_LT(all.size(), 3 * kMiB);
  const std::vector<uint8_t> drive = dvd_drive();
  ASSERT_EQ(run_backup(drive, STORAGE_KIND_DVD, kMaskA, from, to, static_cast<int64_t>(all.size()), 4LL << 30),
            BACKUP_OK);

  std::vector<std::string> burns;
  for (const std::string& c : commands())
    if (c.rfind("growisofs", 0) == 0 || c.rfind("cdrecord", 0) == 0) burns.push_back(c);
  ASSERT_EQ(burns.size(), 4u) << testing::PrintToString(burns);
  EXPECT_EQ(burns[0].rfind("growisofs -Z ", 0), 0u) << burns[0];
  EXPECT_NE(burns[0].find(" -V TORVALEDVR -J -joliet-long -R /mnt/hda1/cdbackup"), std::string::npos) << burns[0];
  EXPECT_EQ(burns[1].rfind("growisofs -M ", 0), 0u);
  EXPECT_EQ(burns[2].rfind("growisofs -M ", 0), 0u);
  EXPECT_EQ(burns[3].rfind("cdrecord -eject dev=", 0), 0u);

  // Progress words: sessions 1/3 to 3/3.
  std::vector<std::pair<uint32_t, uint32_t>> images, discs;
  for (const posted& m : messages()) {
    if (m.id == msg_backup_make_image) images.push_back({m.p1, m.p2});
    if (m.id == msg_backup_cd_burn) discs.push_back({m.p1, m.p2});
  }
  using pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(images, (pairs{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(discs, (pairs{{1, 3}, {2, 3}, {3, 3}}));
  const posted last = messages().back();
  EXPECT_EQ(last.id, msg_backup_cd_burn);

  // The disc: three files under the names they were written with, each a
  // walkable stream ending in the end code.
  const std::string disc = sb.root() + "/sim/storage/sr0.files/20231114/";
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::vector<file_packet>> walked;
  for (const char* n : {"BK0000", "BK0001", "BK0002"}) {
    files.push_back(read_bytes(disc + n + ".bu"));
    walked.emplace_back();
    ASSERT_TRUE(walk(files.back(), &walked.back())) << n;
    const std::string indexed =
        test_python("tests/dvrcore/backup/bu_check.py", {"index", disc + n + ".bu", disc + n + ".db2"});
    EXPECT_EQ(indexed.rfind("items ", 0), 0u) << n << ": " << indexed;
  }
  EXPECT_FALSE(plat_exists("/sim/storage/sr0.files/20231114/BK0003.bu"));
  std::vector<uint8_t> joined;
  for (size_t k = 0; k < files.size(); ++k) {
    size_t keep = files[k].size() - 4;
    if (k + 1 < files.size()) {
      const std::vector<uint8_t>& next = files[k + 1];
      ASSERT_FALSE(walked[k + 1].empty());
      EXPECT_EQ(walked[k + 1][0].type, 1) << "session " << k + 2 << " begins with an I-frame";
      // Where in this session the next one begins: its first packet here,
      // followed by the same bytes to this session's end.
      size_t resume = files[k].size();
      for (const file_packet& p : walked[k]) {
        const size_t overlap = files[k].size() - 4 - p.offset;
        if (overlap <= next.size() &&
            std::equal(files[k].begin() + static_cast<long>(p.offset), files[k].end() - 4, next.begin())) {
          resume = p.offset;
          break;
        }
      }
      ASSERT_LT(resume, files[k].size()) << "session " << k + 2 << " repeats the end of session " << k + 1;
      // Each camera is marked by its I-frames once the session holds its
      // capacity, the packet that ended it included; the next session
      // begins at the earliest of the cameras' last marks.
      const size_t cut = files[k].size() - 4 - resume;
      std::map<uint32_t, size_t> last_mark;
      for (const file_packet& p : walked[k])
        if (p.type == 1 && (p.start_code & 0xFFFFFFF0u) == 0x1E0 && p.offset >= kMiB)
          last_mark[p.start_code] = p.offset;
      for (const file_packet& p : walked[k + 1])
        if (p.offset == cut && p.type == 1) last_mark[p.start_code] = files[k].size() - 4;
      ASSERT_FALSE(last_mark.empty());
      size_t earliest = SIZE_MAX;
      for (const auto& m : last_mark) earliest = std::min(earliest, m.second);
      EXPECT_EQ(resume, earliest) << "session " << k + 2;
      keep = resume;
    }
    joined.insert(joined.end(), files[k].begin(), files[k].begin() + static_cast<long>(keep));
  }
  EXPECT_TRUE(joined == all) << first_difference(joined, all);
}

// A CD larger than the disc: 9 before a session end is reached, nothing burnt.
TEST_F(BackupCopy, CdLargerThanTheDiscIsNotBurnt) {
  record();
  install();
  const std::vector<uint8_t> drive = dvd_drive();
  ASSERT_GT(bytes_of(expected_packets(0xF, kH0 + 3505, kH1 + 110)).size(), 12 * kMiB);
  testing::internal::CaptureStderr();
  const int result = run_backup(drive, STORAGE_KIND_CD, 0xF, kH0 + 3505, kH1 + 110, 16 * kMiB, 12 * kMiB);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, BACKUP_FAIL);
  EXPECT_NE(trace.find("it's time to stop backup due to lack of space"), std::string::npos);
  EXPECT_EQ(trace.find("++++++"), std::string::npos) << "no session end was reached";
  for (const std::string& c : commands()) EXPECT_EQ(c.find("cdrecord"), std::string::npos) << c;
  // A disc too small for any file: 9 before anything is written.
  init_temp_archive();
  EXPECT_EQ(run_backup(drive, STORAGE_KIND_CD, kMaskA, kH0 + 3505, kH1 + 30, 8 * kMiB, 10 * kMiB), BACKUP_FAIL);
  EXPECT_FALSE(plat_exists("/mnt/hda1/cdbackup/20231114"));
}

// What a burn's status means, in both builds: a CD burn fails on any
// status but 0, a DVD burn when growisofs failed.
TEST_F(BackupCopy, BurnResults) {
  const std::vector<uint8_t> drive = dvd_drive();
  backup_info* bi = get_backup_info();
  std::memcpy(bi->para.dev_id, drive.data(), 12);
  struct row {
    uint32_t kind;
    const char* program;
    int status;
    int result;
  };
  const row rows[] = {
      {STORAGE_KIND_CD, "cdrecord", 0, BACKUP_OK},     {STORAGE_KIND_CD, "cdrecord", 1, BACKUP_FAIL},
      {STORAGE_KIND_CD, "mkisofs", 2, BACKUP_FAIL},    {STORAGE_KIND_DVD, "growisofs", 0, BACKUP_OK},
      {STORAGE_KIND_DVD, "growisofs", 1, BACKUP_FAIL}, {STORAGE_KIND_USB_MEM, "growisofs", 1, BACKUP_OK},
  };
  for (const bkup_build_values* build : {&BKUP_VALUES_DVRCORE, &BKUP_VALUES_BDB}) {
    bkup_set_build_values(build);
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.program) + " " + std::to_string(r.status));
      sb.runner().on_status("mkisofs", 0);
      sb.runner().on_status("cdrecord", 0);
      sb.runner().on_status("growisofs", 0);
      sb.runner().on_status(r.program, r.status);
      bi->para.dev_kind = r.kind;
      bi->session_index = 0;
      EXPECT_EQ(burn_cdvd(bi, 0), r.result);
    }
  }
  bkup_set_build_values(nullptr);
}

// Limits and progress words by kind and build.
TEST(BackupLimits, ByKindAndBuild) {
  struct row {
    const bkup_build_values* build;
    uint32_t kind;
    int64_t avail, file_size, written;
    int64_t capacity, file_limit;
    uint32_t p1, p2;
    int32_t p3;
  };
  const int64_t G = 1LL << 30, M = 1 << 20;
  const row rows[] = {
      {&BKUP_VALUES_DVRCORE, STORAGE_KIND_DVD, 0, 2560 * M, 512 * M, G, 734003200, 1, 3, 20},
      {&BKUP_VALUES_BDB, STORAGE_KIND_DVD, 0, 2560 * M, 512 * M, 1038090240, 723517440, 1, 3, 20},
      {&BKUP_VALUES_DVRCORE, STORAGE_KIND_CD, 700 * M, 100 * M, 25 * M, 700 * M, 690 * M, 1, 1, 25},
      {&BKUP_VALUES_DVRCORE, STORAGE_KIND_CD, 512 * 1024, 100 * M, 0, 512 * 1024, 512 * 1024 - 10 * M, 1, 1, 0},
      {&BKUP_VALUES_DVRCORE, STORAGE_KIND_USB_MEM, 100 * M, 600 * 1024, 300 * 1024, 90 * M, 723517440, 0, 1, 50},
      {&BKUP_VALUES_DVRCORE, STORAGE_KIND_USB_HDD, 100 * M, 500, 300, 90 * M, 723517440, 0, 1, 0},
      {&BKUP_VALUES_BDB, STORAGE_KIND_USB_HDD, 100 * M, 0, 0, 90 * M, 723517440, 0, 1, 0},
      {&BKUP_VALUES_DVRCORE, 7, 100 * M, 10 * M, 5 * M, 0, 0, 0, 1, 50},
  };
  backup_info* bi = get_backup_info();
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + (r.build == &BKUP_VALUES_BDB ? " bdb" : " dvrcore"));
    bkup_set_build_values(r.build);
    bi->para.dev_kind = r.kind;
    bi->para.b_availsize = r.avail;
    bi->para.file_size = r.file_size;
    bi->b_cur_aszie = r.written;
    bi->session_index = 0;
    bi->mark_mask = 5;
    set_backup_limits(bi);
    EXPECT_EQ(bi->session_capacity, r.capacity);
    EXPECT_EQ(bi->file_limit, r.file_limit);
    EXPECT_EQ(bi->mark_mask, 0u);
    EXPECT_EQ(bi->resume_offset[7], INT64_MAX);
    const bkup_progress w = bkup_progress_words(bi);
    EXPECT_EQ(w.p1, r.p1);
    EXPECT_EQ(w.p2, r.p2);
    EXPECT_EQ(w.p3, r.p3);
  }
  bkup_set_build_values(nullptr);
}

// Stop, overwrite and pause asked half-way: the copy ends at the next
// I-frame of a chosen camera, the output so far is closed and not burnt.
TEST_F(BackupCopy, InterruptsEndAtTheNextIframe) {
  record();
  install();
  bkup_test_set_backup_body(nullptr);
  bucon_init();
  setstat_rec_active(1);  // the loop pauses for the recorder: board time passes
  const uint32_t from = kH0 + 3505, to = kH1 + 100;
  const std::vector<size_t> want = expected_packets(kMaskA, from, to);
  const std::vector<uint8_t> all = bytes_of(want);
  struct row {
    uint32_t id;
    uint32_t result;
    bool ack;
  };
  for (const row r :
       {row{msg_backup_stop, 11, false}, row{msg_backup_overwrite, 10, false}, row{msg_system_pause, 11, true}}) {
    SCOPED_TRACE(r.id);
    sb.runner().clear();
    clear_messages();
    std::atomic<bool> asked{false};
    on_message([&asked, r](const posted& m) {
      if (m.id != msg_backup_progress || asked.exchange(true)) return;
      dvr_message stop{r.id, 0, 0, 0};
      bucon_msg_handler(&stop);
    });
    b_para req{};
    const std::vector<uint8_t> drive = dvd_drive();
    std::memcpy(req.dev_id, drive.data(), 12);
    req.dev_kind = STORAGE_KIND_DVD;
    req.ch_mask = kMaskA;
    std::snprintf(req.file_name, sizeof req.file_name, "BK");
    std::snprintf(req.dir_name, sizeof req.dir_name, "20231114");
    for (int i = 0; i < 16; ++i) {
      req.start_time[i] = static_cast<int32_t>(from);
      req.end_time[i] = static_cast<int32_t>(to);
    }
    req.file_size = static_cast<int64_t>(all.size());
    req.b_availsize = 4LL << 30;
    dvr_message start{msg_backup_start, reinterpret_cast<uintptr_t>(&req), 0, 0};
    bucon_msg_handler(&start);
    ASSERT_TRUE(test_eventually([] {
      test_spy_dispatch();
      return bkup_test_idle();
    }));
    on_message(nullptr);
    EXPECT_TRUE(asked);
    std::vector<uint32_t> tail;
    for (const posted& m : messages())
      if (m.id == msg_backup_result || m.id == msg_sub_system_paused) tail.push_back(m.id);
    EXPECT_EQ(tail, r.ack ? (std::vector<uint32_t>{msg_sub_system_paused, msg_backup_result})
                          : std::vector<uint32_t>{msg_backup_result});
    EXPECT_EQ(of_id(msg_backup_result).back().p1, r.result);
    for (const std::string& c : commands()) {
      EXPECT_EQ(c.find("growisofs"), std::string::npos) << "nothing burnt";
      EXPECT_EQ(c.find("cdrecord"), std::string::npos) << "nothing burnt";
    }
    // The output ends right before a chosen camera's I-frame.
    const std::vector<uint8_t> got = read_bytes(host("/mnt/hda1/cdbackup/20231114/BK0000.bu"));
    std::vector<file_packet> walked;
    ASSERT_TRUE(walk(got, &walked));
    ASSERT_GT(walked.size(), 100u);
    ASSERT_LT(got.size() - 4, all.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end() - 4, all.begin()));
    const recfx::header_fields next = recfx::decode_header(all.data() + got.size() - 4);
    EXPECT_EQ(next.picture_type, 1);
    EXPECT_EQ(next.start_code & 0xFFFFFFF0u, 0x1E0u);
  }
  setstat_rec_active(0);
}

// Progress goes out at most every two seconds of board time, rising, and
// ends at 100.
TEST_F(BackupCopy, ProgressAtMostEveryTwoSeconds) {
  record();
  install();
  // Each of the loop's pauses for the recorder lasts a second of board time.
  struct slow_clock : plat_fake_clock {
    using plat_fake_clock::plat_fake_clock;
    void sleep_us(uint64_t us) override { plat_fake_clock::sleep_us(us * 20); }
  };
  plat_set_clock(std::make_shared<slow_clock>(kH1 + 1000));
  setstat_rec_active(1);
  const std::vector<size_t> want = expected_packets(0xF, kH0 + 3505, kH1 + 100);
  ASSERT_EQ(run_backup(device("/dev/sdb"), STORAGE_KIND_USB_MEM, 0xF, kH0 + 3505, kH1 + 100,
                       static_cast<int64_t>(bytes_of(want).size())),
            BACKUP_OK);
  setstat_rec_active(0);
  const std::vector<posted> progress = of_id(msg_backup_progress);
  ASSERT_GE(progress.size(), 4u);
  for (size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_GE(progress[i].time, progress[i - 1].time + 2) << i;
    EXPECT_GE(progress[i].p3, progress[i - 1].p3);
  }
  EXPECT_EQ(progress.back().p3, 100);
  for (const posted& m : progress) {
    EXPECT_EQ(m.p1, 0u);
    EXPECT_EQ(m.p2, 1u);
  }
}

}  // namespace
}  // namespace bkcopy
