// Fixture of the stream writer's tests: small recording disks of the
// simulated board, the writer started on them, and the test thread in the
// controller's place (it takes what the writer posts).
#pragma once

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
#include "test_tools.h"

inline constexpr uint32_t kHour = 1'700'002'800;
inline constexpr uint64_t kMiB = 1 << 20;
inline const std::string kStream1 = "/mnt/hda3/MPEG_STREAM";
inline const std::string kStream2 = "/mnt/hdb3/MPEG_STREAM";

inline std::vector<uint8_t> file_bytes(const test_sandbox& sb, const std::string& board_path) {
  const std::string s = test_sandbox::read_file(sb.host(board_path));
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::vector<uint8_t> end_code() { return {0x00, 0x00, 0xB7, 0x01}; }

inline std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Counts the overwrite notices the backup got.
inline std::atomic<int> s_backup_notices{0};
inline std::atomic<int32_t> s_backup_hour{-1};
inline int32_t backup_hour() { return s_backup_hour.load(); }
inline int backup_notice() {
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
    lists_hold();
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
  // Packets of any kind: one packet of the given fields, its bytes appended
  // to `sent`.
  void send(int ch, uint32_t length, int ptype, uint32_t sec, uint32_t usec = 0, bool audio = false) {
    recfx::packet p;
    p.channel = static_cast<uint8_t>(ch);
    p.audio = audio;
    p.picture_type = static_cast<uint8_t>(audio ? 0 : ptype);
    p.length = length;
    p.time = sec;
    p.usec = usec;
    const auto bytes = recfx::packet_bytes(p);
    packet(bytes, ch, audio, audio ? 0 : ptype, sec, usec);
    sent_.insert(sent_.end(), bytes.begin(), bytes.end());
  }
  // A mode message; masks of modes 1 to 5.
  void mode(uintptr_t type, int mode, std::vector<uint32_t> masks, uint32_t t = kHour + 100) {
    rec_mode_snapshot s{};
    for (size_t i = 0; i < masks.size() && i + 1 < REC_MODES; ++i) s.mask[i + 1] = masks[i];
    const dvr_message m = {type, static_cast<uintptr_t>(mode), reinterpret_cast<uintptr_t>(rec_mode_snapshot_new(s)),
                           t};
    writer_put(&m);
  }
  void on() { mode(WR_MSG_MODE_ON, CUR_REC_TIMER, {0, 0xFFFF}); }
  void off() { mode(WR_MSG_MODE_OFF, CUR_REC_TIMER, {}); }
  void idle() {
    ASSERT_EQ(avwriter_test_idle(60000), 0);
    lists_hold();
  }
  // The recording-disk list and the segment lists keep their invariants.
  static void lists_hold() {
    std::string why;
    EXPECT_TRUE(hddman_consistent(&why)) << "recording-disk list: " << why;
    why.clear();
    EXPECT_TRUE(evelist_consistent(&why)) << "segment lists: " << why;
  }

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

  // The hour's event list as the disk holds it.
  std::string eve(const std::string& prefix, uint32_t t) const {
    return test_sandbox::read_file(sb_.host(recfx::eve_path(prefix, t)));
  }
  // The python reader of the disk's files (stream walked from `start`): the
  // error lines it printed, "" when every item and line is sound.
  std::string check_disk(const std::string& prefix, uint64_t start = 0) const {
    const std::string out =
        test_python("tests/dvrcore/storage/index/recfx_check.py", {"--units", sb_.host(prefix), std::to_string(start)});
    std::string errors;
    for (const std::string& l : test_lines(out))
      if (l.rfind("error", 0) == 0) errors += l + "\n";
    return out.empty() ? "no output" : errors;
  }

  test_sandbox sb_;
  std::vector<uint8_t> sent_;
  uint32_t seq_ = 0;
};
