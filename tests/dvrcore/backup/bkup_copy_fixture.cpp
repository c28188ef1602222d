/*
 * Builds the world a backup copy runs in and predicts what it should write: two simulated 64 MiB
 * disks (hda, hdb), a fat32 stick (sdb) and a dvd drive (hdc) under a fake clock. record() writes
 * a known packet set across the two disks and keeps each packet's place in `packets`;
 * expected_packets() walks that list the way the copy is expected to choose packets, and
 * bytes_of() turns the chosen indices into the expected output bytes. run_backup() drives
 * backup_data on the test thread, and walk() parses what it produced. Messages the backup posts
 * reach listen(), are kept under s_lock with the time they were posted, and can be passed to a
 * hook the test sets.
 */
#include "bkup_copy_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "bkup_control_testing.h"
#include "bkup_data.h"
#include "bkup_data_testing.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "mid_util_first_hdd.h"
#include "plat_board.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "sim_disks.h"
#include "sim_storage_cmds.h"
#include "test_control_spy.h"

namespace bkcopy {

namespace {
std::mutex s_lock;
std::vector<posted> s_posted;
std::function<void(const posted&)> s_hook;

// Rounds up to a multiple of 32: 101 gives 128, 128 stays 128.
uint32_t padded(uint32_t n) { return (n + 31) / 32 * 32; }

// Strictly after second t: a packet at t with usec 0 does not count, at t with any usec above 0
// does.
bool key_after(const written& p, uint32_t t) { return p.sec > t || (p.sec == t && p.usec > 0); }
}  // namespace

// The hook is copied under the lock and called outside it, so a hook may itself call messages() or
// on_message() without deadlocking on the non-recursive mutex.
void copy_fixture::listen(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3, int queued) {
  const posted m{id, p1, p2, static_cast<int32_t>(p3), queued != 0, static_cast<uint32_t>(plat_time())};
  std::function<void(const posted&)> hook;
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_posted.push_back(m);
    hook = s_hook;
  }
  if (hook) hook(m);
}

copy_fixture::copy_fixture() {
  // The clock is placed 1000 s past kH1, after all recorded data.
  sb.fake_clock(kH1 + 1000);
  sim_storage_install_commands(sb.runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  for (const char* node : {"hda", "hdb"}) {
    sim_disk_spec d;
    d.node = node;
    d.hddsize = 64 * kMiB;
    EXPECT_EQ(sim_disk_add(d), 0) << node;
  }
  sim_disk_spec stick;
  stick.node = "sdb";
  stick.bytes = 40 * kMiB;
  stick.fs = "fat32";
  EXPECT_EQ(sim_disk_add(stick), 0);
  sim_disk_spec drive;
  drive.node = "hdc";
  drive.fs = "dvd";
  EXPECT_EQ(sim_disk_add(drive), 0);
  // Names hda as the first disk before first_hdd_init reads the file.
  test_sandbox::write_file(sb.host("/root/first_hdd"), "/mnt/hda\n");
  EXPECT_EQ(first_hdd_init(), 0);
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_posted.clear();
    s_hook = nullptr;
  }
  plat_set_backup_message_listener(listen);
  test_spy_install("spy");
  // Stopping the task leaves run_backup, on the test thread, as the only code doing backups.
  bkup_test_stop_task();
}

copy_fixture::~copy_fixture() {
  plat_set_backup_message_listener(nullptr);
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_hook = nullptr;
  }
  bkup_test_set_limits(-1, -1);
  bkup_test_stop_task();
  test_spy_remove();
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}

void copy_fixture::record(bool split, uint32_t oversize_at, uint32_t last) {
  // Each second gets four audio packets (channel c at 50000 + c*1000 us, 100 + c bytes), then four
  // quarter-seconds of video per channel.
  auto second = [&](recfx::recording& r, int disk, uint32_t s) {
    for (int c = 0; c < 4; ++c) {
      const uint32_t us = 50000 + c * 1000;
      const uint32_t len = 100 + c;
      packets.push_back({c, true, 0, s, us, disk, r.audio(c, s, us, len), padded(len)});
    }
    for (uint32_t q = 0; q < 4; ++q) {
      for (int c = 0; c < 4; ++c) {
        // An I-frame only in the first quarter, and only when the second divides by c + 2: channel
        // 0 every 2 s, channel 3 every 5 s; every other video packet is a P-frame.
        const int type = q == 0 && s % static_cast<uint32_t>(c + 2) == 0 ? 1 : 2;
        uint32_t len = type == 1 ? iframe_bytes : pframe_bytes;
        // Only channel 0's I-frame at oversize_at becomes 300000 bytes, which expected_packets
        // treats as unreadable.
        if (type == 1 && c == 0 && s == oversize_at) len = 300000;
        // For example quarter 2 of channel 1 is at 2*250000 + 100000 + 1000 = 601000 us.
        const uint32_t us = q * 250000 + 100000 + c * 1000;
        packets.push_back({c, false, type, s, us, disk, r.video(c, s, us, type, len), padded(len)});
      }
    }
  };
  disk_a.pad_to_units(true);
  disk_a.set_mode(1, 0xF, kH0 + 3500);
  for (uint32_t s = kH0 + 3500; s < kH1 + 40; ++s) second(disk_a, 0, s);
  uint32_t tail = 0;
  if (split) {
    // The disk filled inside camera 0's last picture: its rest begins the
    // next disk's file.
    const uint32_t len = pframe_bytes + 1000;
    packets.push_back({0, false, 2, kH1 + 39, 990000, 0, disk_a.video(0, kH1 + 39, 990000, 2, len), padded(len)});
    // The last tail bytes of that packet are cut from hda's file and written at offset 0 of hdb's
    // file; disk_b's recording starts at offset tail so its own packets follow them.
    tail = padded(len) - 1500;
  }
  disk_a.write();
  if (split) {
    const std::string a = host("/mnt/hda3/MPEG_STREAM");
    // Truncation happens after write(), since write() puts the whole packet on hda.
    ASSERT_EQ(::truncate(a.c_str(), static_cast<off_t>(disk_a.end_offset() - tail)), 0);
  }
  b_start_ = tail;
  disk_b = recfx::recording("/mnt/hdb", tail);
  disk_b.pad_to_units(true);
  disk_b.set_mode(1, 0xF, kH1 + 40);
  for (uint32_t s = kH1 + 40; s < last; ++s) second(disk_b, 1, s);
  disk_b.close(last);
  disk_b.write();
  if (split) {
    const std::vector<uint8_t>& a = disk_a.stream();
    const int fd = ::open(host("/mnt/hdb3/MPEG_STREAM").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, a.data() + a.size() - tail, tail, 0), static_cast<ssize_t>(tail));
    ::close(fd);
  }
  streams_ = {disk_a.stream(), disk_b.stream()};
}

// Overwrites the first 4 bytes of the packet in its disk file and marks it bad, so
// expected_packets skips it as unreadable.
void copy_fixture::spoil_start_code(size_t index) {
  written& p = packets.at(index);
  const std::string path = host(p.disk == 0 ? "/mnt/hda3/MPEG_STREAM" : "/mnt/hdb3/MPEG_STREAM");
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const uint8_t junk[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(::pwrite(fd, junk, 4, static_cast<off_t>(p.offset)), 4);
  ::close(fd);
  p.bad = true;
}

// Mounted disks are checked, installed and counted before the event list is built from them.
void copy_fixture::install() {
  check_mounted_hdds();
  hddman_install_hdd();
  hddman_setup_active_hdd_count();
  build_evelist();
}

// Predicts the indices the copy writes: it starts at the first chosen I-frame strictly after from,
// copies chosen channels in order, and lets each channel finish with its first I-frame after to.
std::vector<size_t> copy_fixture::expected_packets(uint32_t mask, uint32_t from, uint32_t to) const {
  auto chosen_iframe = [&](const written& p) { return p.iframe() && (mask & (1u << p.ch)); };
  // The first chosen I-frame after time t (by time; the packets were written
  // in time order).
  auto first_iframe_after = [&](uint32_t t) -> size_t {
    for (size_t j = 0; j < packets.size(); ++j)
      if (chosen_iframe(packets[j]) && key_after(packets[j], t)) return j;
    return packets.size();
  };
  std::vector<size_t> out;
  size_t i = first_iframe_after(from);
  if (i == packets.size()) return out;
  uint32_t working = mask;
  uint32_t last_time = packets[i].sec;
  while (i < packets.size()) {
    const written& p = packets[i];
    // A spoiled packet, or an I-frame whose stored size less 32 exceeds 262144 (a 300000-byte one
    // leaves 299968), cannot be read.
    if (p.bad || (p.iframe() && p.stored - 32 > 262144)) {
      // Unreadable: on from a second after the last packet copied, past
      // any I-frame that cannot be read either.
      size_t j;
      do {
        last_time += 1;
        j = first_iframe_after(last_time);
      } while (j < packets.size() && (packets[j].bad || packets[j].stored - 32 > 262144));
      i = j;
      continue;
    }
    // Copying ends once past to with every channel closed, or in any case more than 14 s past to.
    if (p.sec > to && (working == 0 || p.sec > to + 14)) break;
    const uint32_t bit = 1u << p.ch;
    if (working & bit) {
      // The first I-frame after to is still copied, then its channel stops.
      if (p.iframe() && p.sec > to) working &= ~bit;
      out.push_back(i);
      last_time = p.sec;
    }
    ++i;
  }
  return out;
}

const std::vector<uint8_t>& copy_fixture::stream_of(int disk) const { return streams_.at(static_cast<size_t>(disk)); }

std::vector<uint8_t> copy_fixture::bytes_of(const std::vector<size_t>& list) const {
  std::vector<uint8_t> out;
  for (size_t i : list) {
    const written& p = packets.at(i);
    // Disk B's in-memory stream starts after the tail carried over from disk A, so its offsets are
    // taken relative to b_start_.
    const uint64_t base = p.disk == 0 ? 0 : b_start_;
    const std::vector<uint8_t>& s = stream_of(p.disk);
    const auto at = s.begin() + static_cast<long>(p.offset - base);
    out.insert(out.end(), at, at + p.stored);
  }
  return out;
}

std::vector<uint8_t> copy_fixture::device(const std::string& path) {
  static s_device_info table[MAX_STORAGE_DEVICE];
  // The device table is read before the refresh; on no match the test fails and a zero id comes
  // back.
  const int n = search_device_info(table);
  refresh_storage_devices();
  for (int i = 0; i < n; ++i)
    if (path == table[i].device_path) {
      const uint8_t* g = reinterpret_cast<const uint8_t*>(table[i].guid);
      return std::vector<uint8_t>(g, g + 12);
    }
  ADD_FAILURE() << "no device " << path;
  return std::vector<uint8_t>(12, 0);
}

std::vector<uint8_t> copy_fixture::dvd_drive() {
  static s_device_info table[MAX_STORAGE_DEVICE];
  const int n = search_device_info(table);
  refresh_storage_devices();
  for (int i = 0; i < n; ++i)
    if (table[i].device_class == DEVICE_CLASS_CDROM) return device(table[i].device_path);
  ADD_FAILURE() << "no drive";
  return std::vector<uint8_t>(12, 0);
}

int copy_fixture::run_backup(const std::vector<uint8_t>& dev, uint32_t kind, uint32_t mask, uint32_t from, uint32_t to,
                             int64_t file_size, int64_t avail, const char* name, const char* folder) {
  // Any task is stopped first so backup_data runs only here, on the test thread.
  bkup_test_stop_task();
  backup_info* bi = get_backup_info();
  b_para& p = bi->para;
  std::memcpy(p.dev_id, dev.data(), sizeof p.dev_id);
  p.dev_kind = kind;
  p.ch_mask = mask;
  std::snprintf(p.file_name, sizeof p.file_name, "%s", name);
  std::snprintf(p.dir_name, sizeof p.dir_name, "%s", folder);
  // All 16 channel slots get the same span; ch_mask decides which are used.
  for (int i = 0; i < 16; ++i) {
    p.start_time[i] = static_cast<int32_t>(from);
    p.end_time[i] = static_cast<int32_t>(to);
  }
  p.file_size = file_size;
  p.b_availsize = avail;
  // The state is set to running only around the call and always put back to ready, whatever the
  // result.
  bi->state = BACKUP_STATE_RUNNING;
  const int r = backup_data(bi);
  bi->state = BACKUP_STATE_READY;
  return r;
}

std::string copy_fixture::stick_files() const { return "/sim/storage/sdb1.files"; }

std::vector<uint8_t> copy_fixture::read_bytes(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Walks a backup file packet by packet; it succeeds only when exactly 4 bytes remain and they are
// the end code, so an empty file or a 5-byte remainder fails.
bool copy_fixture::walk(const std::vector<uint8_t>& f, std::vector<file_packet>* out) {
  size_t pos = 0;
  for (;;) {
    if (f.size() - pos == 4) {
      const bool end = std::equal(f.begin() + static_cast<long>(pos), f.end(), recfx::END_CODE);
      if (!end) ADD_FAILURE() << "no end code at " << pos;
      return end;
    }
    if (f.size() - pos < 32) {
      ADD_FAILURE() << "a piece of " << f.size() - pos << " bytes at " << pos;
      return false;
    }
    const recfx::header_fields h = recfx::decode_header(f.data() + pos);
    // The low 4 bits of the start code are masked off before the kind is checked; only two kinds
    // are accepted.
    const uint32_t kind = h.start_code & 0xFFFFFFF0u;
    if (kind != 0x1E0 && kind != 0x1C0) {
      ADD_FAILURE() << "not a packet at " << pos;
      return false;
    }
    // Each packet takes its header's length rounded up to 32 bytes, the same padding record()
    // used.
    const uint32_t stored = padded(h.length);
    if (pos + stored > f.size()) {
      ADD_FAILURE() << "packet at " << pos << " runs past the end";
      return false;
    }
    if (out) out->push_back({h.start_code, h.time, h.picture_type, pos, stored});
    pos += stored;
  }
}

std::vector<posted> copy_fixture::messages() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_posted;
}

void copy_fixture::clear_messages() {
  std::lock_guard<std::mutex> g(s_lock);
  s_posted.clear();
}

// Replaces the hook; passing nullptr stops calls.
void copy_fixture::on_message(std::function<void(const posted&)> fn) {
  std::lock_guard<std::mutex> g(s_lock);
  s_hook = std::move(fn);
}

}  // namespace bkcopy
