#include "play_data_read.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "mid_fman_backup_api.h"
#include "mid_fman_hdd.h"
#include "mid_fman_search.h"
#include "mid_fman_storage_api.h"
#include "mid_util_avpacket.h"
#include "mid_util_channels.h"
#include "mid_util_halt.h"
#include "mid_util_trace.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"
#include "play_data_read_testing.h"
#include "rec_avwriter.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

const int32_t gop_interval_table[16] = {134000, 134000, 134000, 134000, 168000, 200000, 234000, 267000,
                                        300000, 334000, 367000, 400000, 434000, 467000, 500000, 534000};

namespace {

// Halt records name the reader's source as the field logs do.
const char* const kSrc = "play_data_read";
constexpr int kKeys = 128;
constexpr int kPathSize = 64;
// A channel whose I-frame lies this far from the playing time has its data
// elsewhere.
constexpr int64_t kJumpUsec = 15 * 1000000LL;
// next_stream steps across at most this many disks for one key search.
constexpr int kMaxDiskSteps = 16;
const char* const kNotIOnly = "/root/error/not_I_only";

// What read_header found.
enum header_kind { HDR_BAD = -1, HDR_END = 0, HDR_VIDEO = 1, HDR_AUDIO = 2 };

// Where the last jump of one kind went since the last flush (set: one
// happened).  In a damaged file the packets found after a jump may lead the
// reader back to where it jumped from; the next jump of the kind then starts
// past this one, so the jumps always move on and the data ends.
struct jump_mark {
  drm_tv to{};
  bool set = false;
};

struct drm_record {
  io_queue* q = nullptr;
  plat_fd fd;  // the stream file played (reader thread only)
  // Whether a file is open, for the other threads (get_play_hour).
  std::atomic<bool> file_open{false};
  char fname[kPathSize] = {};
  int64_t file_size = 0;
  int64_t rec_offset = -1;
  int32_t speed = 1;
  int32_t audio_ch = -1;
  uint32_t active_ch_mask = 0;
  int32_t num_ch = 1;
  uint32_t sync_code = 0;
  std::atomic<uint32_t> backup_mode{PLAY_MODE_DISKS};
  drm_tv last_tv{};
  std::atomic<int32_t> last_sec{0};  // last_tv.sec for get_play_hour
  jump_mark bad_jump;                // over a bad header
  jump_mark far_jump;                // from a hidden camera's far I-frame
  drm_tv ch_last_tv[DVR_CHANNELS] = {};
  int32_t dbi = 0;
  int32_t dbkey_num = 0;
  dbkey keys[kKeys] = {};
};

// The command slot and the active flag, shared with the player task.
struct drm_slot {
  std::mutex m;
  plat_cond cv;
  uint32_t code = 0;
  flush_req req{};
  int32_t next_speed = 1;
  int32_t next_audio_ch = -1;
  uint32_t next_active_ch_mask = 0;
  int32_t next_num_ch = 1;
  bool task_active = false;
  uint8_t bu_dev_id[12] = {};
};

// Never destroyed, as the slot below: the program's exit does not close the
// file under the reader thread.
drm_record& s_drm = *new drm_record;
// The reader thread waits on the slot for ever: it is never destroyed, so the
// program's exit does not pull it from under the waiting thread.
drm_slot& s_slot = *new drm_slot;
// Test stops (play_data_read_testing.h).
std::atomic<bool> s_stop{false};
std::atomic<bool> s_running{false};
std::atomic<int32_t> s_forced_play_hour{-1};
std::atomic<rec_offset_source> s_rec_offset_source{nullptr};
std::atomic<bool> s_waiting{false};

// A command as the reader takes it from the slot.
struct drm_cmd {
  uint32_t code;
  flush_req req;
};

void set_last_tv(const drm_tv& tv) {
  s_drm.last_tv = tv;
  s_drm.last_sec.store(tv.sec);
}

int64_t cur_pos() { return static_cast<int64_t>(plat_lseek(s_drm.fd.get(), 0, SEEK_CUR)); }

int64_t measure_size() {
  const int fd = s_drm.fd.get();
  const off_t here = plat_lseek(fd, 0, SEEK_CUR);
  const off_t end = plat_lseek(fd, 0, SEEK_END);
  if (here >= 0 && plat_lseek(fd, here, SEEK_SET) < 0) std::perror("lseek");
  return end < 0 ? 0 : static_cast<int64_t>(end);
}

// Moves the file position; a failure is traced (the next read meets it).
int64_t seek_to(int64_t off) {
  const off_t r = plat_lseek(s_drm.fd.get(), static_cast<off_t>(off), SEEK_SET);
  if (r < 0) std::perror("lseek");
  return static_cast<int64_t>(r);
}

int64_t writer_offset(const char* path) {
  const rec_offset_source source = s_rec_offset_source.load();
  const uint64_t off = source ? source(path) : get_rec_offset(path);
  return off == REC_OFFSET_NONE ? -1 : static_cast<int64_t>(off);
}

void refresh_rec_offset() { s_drm.rec_offset = writer_offset(s_drm.fname); }

bool is_backup() { return s_drm.backup_mode.load() == PLAY_MODE_BACKUP; }

// The end of a backup file's playback.
#define BACKUP_STOP() TRACE2("BACKUP PLAY STOP!!!\n")

void detach_backup_device() {
  uint8_t id[12];
  {
    std::lock_guard<std::mutex> lock(s_slot.m);
    std::memcpy(id, s_slot.bu_dev_id, sizeof id);
  }
  const int r = detach_storage(id);
  TRACE("detach_storage(backup device) = %d\n", r);
}

void close_stream() {
  s_drm.file_open.store(false);
  s_drm.fd.reset();
  s_drm.fname[0] = 0;
}

// Opens a stream file.  `unmount_backup`: the backup file open so far belongs
// to a device the new playback no longer uses.  0; -1 when a backup file does
// not open (the recording disks' files halt).
int open_stream(const char* path, bool new_is_backup) {
  const bool had_backup = s_drm.fd.ok() && is_backup();
  close_stream();
  // A backup followed by another backup: the player has attached the new
  // file's device, which may be the same one, so it stays mounted.
  if (had_backup && !new_is_backup) detach_backup_device();
  plat_fd fd(plat_open(path, O_RDONLY | O_LARGEFILE));
  if (!fd.ok()) {
    std::perror("open");
    std::fprintf(stderr, "open fd : %d\n", fd.get());
    if (new_is_backup) {
      BACKUP_STOP();
      return -1;
    }
    halt_program(HALT_PLAY_OPEN, kSrc, __LINE__, path);
  }
  s_drm.fd = std::move(fd);
  s_drm.file_open.store(true);
  std::snprintf(s_drm.fname, sizeof s_drm.fname, "%s", path);
  refresh_rec_offset();
  s_drm.file_size = measure_size();
  return 0;
}

// The lowest channel of a mask (0 when empty).
uint32_t first_channel(uint32_t mask) {
  for (uint32_t c = 0; c < DVR_CHANNELS; ++c)
    if (mask & (1u << c)) return c;
  return 0;
}

// dir 1 next, 2 previous stream file.  The search's result (0 or positive),
// negative when there is none.
int next_stream(int dir) {
  stream_pos pos{};
  pos.key = {static_cast<uint32_t>(s_drm.last_tv.sec), static_cast<uint32_t>(s_drm.last_tv.usec)};
  const int r =
      search_next_stream(s_drm.active_ch_mask, dir == 1 ? FORWARD_IFRAME : BACKWARD_IFRAME, s_drm.fname, &pos);
  if (r < 0) {
    TRACE2("request_decode_dvrfile fail\n");
    return r;
  }
  if (std::strcmp(pos.path, s_drm.fname) == 0) {
    // A single recording disk that has wrapped: its own file from the start.
    seek_to(0);
    refresh_rec_offset();
  } else {
    open_stream(pos.path, false);
    dbkey k{};
    k.channel = first_channel(s_drm.active_ch_mask);
    k.sec = static_cast<uint32_t>(s_drm.last_tv.sec);
    k.usec = static_cast<uint32_t>(s_drm.last_tv.usec);
    k.offset_lo = static_cast<uint32_t>(pos.offset);
    k.offset_hi = static_cast<uint32_t>(pos.offset >> 32);
    s_drm.keys[0] = k;
    s_drm.dbkey_num = 1;
    s_drm.dbi = 0;
  }
  if (r > 0) seek_to(static_cast<int64_t>(pos.offset));
  return r;
}

int64_t get_usable_size(int64_t n) {
  const int64_t p = cur_pos();
  if (p <= s_drm.rec_offset && s_drm.rec_offset - p < n) {
    refresh_rec_offset();
    if (p <= s_drm.rec_offset && s_drm.rec_offset - p < n) {
      TRACE(" (0x%llX>=0x%llX),size=%d/%d\n", static_cast<unsigned long long>(p),
            static_cast<unsigned long long>(s_drm.rec_offset), static_cast<int>(s_drm.rec_offset - p),
            static_cast<int>(n));
      return s_drm.rec_offset - p;
    }
  }
  return n;
}

// One read, limited by the writer's offset.  A read error halts on the
// recording disks; a backup file's ends its playback (-1).
ssize_t read_limited(uint8_t* buf, int64_t n) {
  if (s_drm.rec_offset >= 0) n = get_usable_size(n);
  if (n <= 0) return 0;
  const ssize_t r = plat_read(s_drm.fd.get(), buf, static_cast<size_t>(n));
  if (r < 0) {
    std::perror("read");
    std::fprintf(stderr, "read ret : %d\n", static_cast<int>(r));
    if (is_backup()) {
      BACKUP_STOP();
      return -1;
    }
    halt_program(HALT_PLAY_READ, kSrc, __LINE__, "read");
  }
  return r;
}

// n bytes into buf: n, a short count at the end of the data, -2 when the
// stream moved on to another file at an offset of its own (the packet is
// abandoned), -1 after a failed read of a backup file.
ssize_t read_stream(uint8_t* buf, int64_t n) {
  if (!s_drm.fd.ok()) {
    std::fprintf(stderr, "drm->fd : %d\n", s_drm.fd.get());
    halt_program(HALT_PLAY_NOT_OPEN, kSrc, __LINE__, "fd");
  }
  const ssize_t r = read_limited(buf, n);
  if (r < 0 || r >= n) return r;
  if (is_backup()) {
    BACKUP_STOP();
    return r;
  }
  s_drm.file_size = measure_size();
  if (cur_pos() < s_drm.file_size) return r;  // the writer's offset, not the file's end
  const int next = next_stream(1);
  if (next < 0) return r;
  if (next > 0) return -2;
  const ssize_t rest = read_limited(buf + r, n - r);
  return rest < 0 ? rest : r + rest;
}

// Moves the file position (whence 0 absolute, 1 relative, 2 from the end),
// into a neighbouring stream file when the target lies outside this one.  The
// new position, or negative when refused or when there is no such file.
int64_t seek_stream(int64_t offset, int whence) {
  const int fd = s_drm.fd.get();
  int64_t target = offset;
  if (whence == SEEK_CUR) {
    const int64_t p = cur_pos();
    if (offset > 0 && s_drm.rec_offset >= 0 && s_drm.rec_offset - p < offset) refresh_rec_offset();
    if (offset > 0 && s_drm.rec_offset >= 0 && s_drm.rec_offset - p < offset) {
      TRACE("%s(%d,SEEK_CUR)=%d(fail)\n", "seek_stream", static_cast<int>(offset), -1);
      return -1;
    }
    target = p + offset;
  } else if (whence == SEEK_END) {
    if (offset <= 0) return static_cast<int64_t>(plat_lseek(fd, static_cast<off_t>(offset), SEEK_END));
    target = s_drm.file_size + offset;
  }
  if (target >= 0 && target < s_drm.file_size) return seek_to(target);
  if (target < 0) {
    if (is_backup()) {
      BACKUP_STOP();
      return 0;
    }
    const int r = next_stream(2);
    if (r < 0) {
      TRACE(" seek_stream() fail(%d)\n", r);
      return r;
    }
    return seek_to(s_drm.file_size + target);
  }
  s_drm.file_size = measure_size();
  if (target < s_drm.file_size) return seek_to(target);
  const int r = next_stream(1);
  if (r < 0) {
    TRACE(" seek_stream() fail(%d)\n", r);
    return r;
  }
  return cur_pos();
}

// Up to `count` keys of the active channels from `from` in the play
// direction, across the recording disks.  0, or negative when there are none.
int fill_dbkey(drm_tv from, int count) {
  const int mode = s_drm.speed < 0 ? BACKWARD_IFRAME : FORWARD_IFRAME;
  for (int step = 0;; ++step) {
    int n = 0;
    const uint32_t sec = static_cast<uint32_t>(from.sec), usec = static_cast<uint32_t>(from.usec);
    if (s_drm.backup_mode.load() == PLAY_MODE_DISKS) {
      n = db_get_Iframe(s_drm.active_ch_mask, s_drm.fname, sec, usec, mode, count, s_drm.keys);
    } else if (is_backup()) {
      n = db_get_Iframe_file(s_drm.active_ch_mask, s_drm.fname, sec, usec, mode, count, s_drm.keys);
    } else {
      std::fprintf(stderr, "invalid backup mode!!!\n");
      return -1;
    }
    if (n > 0) {
      s_drm.dbi = 0;
      s_drm.dbkey_num = n;
      return 0;
    }
    if (is_backup()) {
      BACKUP_STOP();
      return -1;
    }
    if (hddman_get_active_hdd_count() == 1) {
      TRACE2("hddman_get_active_hdd_count = 1\n");
      return -1;
    }
    // Disks that answer a neighbour but hold no key after the time would
    // pass the search around for ever.
    if (step >= kMaxDiskSteps) return -1;
    const int r = next_stream(s_drm.speed < 0 ? 2 : 1);
    if (r < 0) {
      TRACE(" next_stream(%s,%d) fail\n", s_drm.fname, s_drm.speed < 0 ? 2 : 1);
      return r;
    }
    from = {static_cast<int32_t>(s_drm.keys[0].sec), static_cast<int32_t>(s_drm.keys[0].usec)};
  }
}

int get_next_db_item(dbkey* out, const drm_tv* ref) {
  if (s_drm.dbi < 0 || s_drm.dbi >= s_drm.dbkey_num) {
    const int count = s_drm.dbi < 0 ? 1 : kKeys;
    drm_tv from = s_drm.last_tv;
    if (ref) {
      from = *ref;
    } else if (s_drm.dbkey_num > 0) {
      const dbkey& last = s_drm.keys[s_drm.dbkey_num - 1];
      from = {static_cast<int32_t>(last.sec), static_cast<int32_t>(last.usec)};
    }
    if (fill_dbkey(from, count) < 0) return -1;
  }
  *out = s_drm.keys[s_drm.dbi++];
  return 0;
}

// The time a jump of the kind searches from: `from`, or where the last one
// went when that lies further in the play direction.
drm_tv jump_from(const jump_mark& last, drm_tv from) {
  if (!last.set) return from;
  const int32_t d = usec_diff(last.to, from);
  return (s_drm.speed < 1 ? d < 0 : d > 0) ? last.to : from;
}

// One second on from ref in the play direction.  The index compares its
// 32-bit seconds by their wrapped difference, so the step wraps as well: a
// damaged file's time at the end of the range steps to the other end.
drm_tv second_on(drm_tv ref) {
  const uint32_t sec = static_cast<uint32_t>(ref.sec);
  ref.sec = static_cast<int32_t>(s_drm.speed < 1 ? sec - 1u : sec + 1u);
  return ref;
}

void mark_jump(jump_mark* last, const drm_tv& to) {
  last->to = to;
  last->set = true;
}

void clear_jumps() {
  s_drm.bad_jump = {};
  s_drm.far_jump = {};
}

int32_t interval_usec() {
  int n = s_drm.num_ch;
  if (n < 1) n = 1;
  if (n > DVR_CHANNELS) n = DVR_CHANNELS;
  const int32_t speed = s_drm.speed < 0 ? -s_drm.speed : s_drm.speed;
  return gop_interval_table[n - 1] * speed;
}

// The next I-frame to deliver at a fast speed (or after a jump); the file is
// left at its offset.  0, or -1 when there is none.
int next_gop(drm_tv* ref) {
  for (;;) {
    dbkey k;
    if (get_next_db_item(&k, ref) < 0) return -1;
    if (k.channel >= DVR_CHANNELS || !(s_drm.active_ch_mask & (1u << k.channel))) continue;
    const drm_tv tv{static_cast<int32_t>(k.sec), static_cast<int32_t>(k.usec)};
    const drm_tv& last = s_drm.ch_last_tv[k.channel];
    bool take = last.sec == 0 && last.usec == 0;
    if (!take) {
      int64_t d = usec_diff(tv, last);
      if (s_drm.speed < 0) d = -d;
      if (d > interval_usec()) {
        take = true;
        set_last_tv(tv);
      } else if (ref) {
        TRACE("skip ch%u (%d:%d), d=%lld\n", k.channel, tv.sec, tv.usec, static_cast<long long>(d));
        TRACE("ref (%d:%d) -> (%d:%d)\n", ref->sec, ref->usec, tv.sec, tv.usec);
        *ref = tv;
      }
    }
    if (take) {
      if (ref) *ref = tv;
      if (seek_stream(static_cast<int64_t>(dbkey_offset(k)), SEEK_SET) < 0) return -1;
      refresh_rec_offset();
      return 0;
    }
  }
}

void not_i_only(int picture_type) {
  std::fprintf(stderr, "I Frame ONLY but <%c> Frame!!\n", "?IPB"[picture_type & 3]);
  if (plat_mkdirs("/root/error", 0755) != 0 || plat_touch(kNotIOnly) != 0) TRACE("cannot mark %s\n", kNotIOnly);
}

dvr_message get_empty() {
  dvr_message m{};
  ioq_getempty(s_drm.q, &m, 1);
  return m;
}

void eod_handling() {
  TRACE2("eod_handling()\n");
  frame_msg f = play_frame_of(get_empty());
  f.len = 0;
  f.flags = FRM_INFO_EOS;
  f.sync = s_drm.sync_code;
  s_drm.sync_code = 0;
  const dvr_message m = play_message_of(f);
  ioq_putfull(s_drm.q, &m, 1);
}

void become_inactive() {
  std::lock_guard<std::mutex> lock(s_slot.m);
  s_slot.task_active = false;
}

bool is_active() {
  std::lock_guard<std::mutex> lock(s_slot.m);
  return s_slot.task_active;
}

// Bytes of a packet as it is handed on: its length rounded up to whole
// 16-bit words.  The packet is stored with the bytes of every word swapped,
// so the last byte of an odd length lies one byte past the length.
uint32_t handed_length(const uint8_t* hdr) { return (pkt_frame_length(hdr) + 1) & ~1u; }

// Reads the padding behind a packet's words up to its whole 32-byte units.
void skip_padding(const uint8_t* hdr) {
  const uint32_t pad = pkt_stored_length(hdr) - handed_length(hdr);
  if (pad == 0) return;
  uint8_t scratch[32];
  read_stream(scratch, pad);
}

int audio_handling(const uint8_t* hdr) {
  const uint32_t len = handed_length(hdr);
  const dvr_message m = get_empty();
  frame_msg f = play_frame_of(m);
  std::memcpy(f.buf, hdr, PKT_HEADER_SIZE);
  const int64_t want = static_cast<int64_t>(len) - PKT_HEADER_SIZE;
  const ssize_t r = read_stream(f.buf + PKT_HEADER_SIZE, want);
  if (r == -2) {
    ioq_putempty(s_drm.q, &m, 1);
    return 0;
  }
  if (r < want) {
    TRACE(" audio:read_stream(%d) = %d\n", static_cast<int>(want), static_cast<int>(r));
    ioq_putempty(s_drm.q, &m, 1);
    return -1;
  }
  f.len = len;
  f.flags = FRM_INFO_LAST;
  f.sync = 0;
  const dvr_message full = play_message_of(f);
  ioq_putfull(s_drm.q, &full, 1);
  skip_padding(hdr);
  return 0;
}

int video_handling(const uint8_t* hdr) {
  const uint32_t ch = pkt_channel(hdr);
  const uint32_t len = pkt_frame_length(hdr);
  const int type = pkt_picture_type(hdr);
  const drm_tv t{static_cast<int32_t>(pkt_time_sec(hdr)), 0};
  if (!(s_drm.active_ch_mask & (1u << ch))) {
    const int64_t d = usec_diff(t, s_drm.last_tv);
    if (type == PKT_TYPE_I && (d > kJumpUsec || d < -kJumpUsec)) {
      TRACE2("it's time to jump to next data\n");
      s_drm.dbi = -1;
      drm_tv ref = jump_from(s_drm.far_jump, t);
      if (next_gop(&ref) < 0) return -1;
      mark_jump(&s_drm.far_jump, ref);
      return 0;
    }
    if (s_drm.speed == 1)
      return seek_stream(static_cast<int64_t>(pkt_stored_length(hdr)) - PKT_HEADER_SIZE, SEEK_CUR) < 0 ? -1 : 0;
    if (type != PKT_TYPE_I) not_i_only(type);
    return next_gop(nullptr) < 0 ? -1 : 0;
  }
  uint32_t remaining = handed_length(hdr) - PKT_HEADER_SIZE;
  bool first = true;
  while (first || remaining > 0) {
    const dvr_message m = get_empty();
    frame_msg f = play_frame_of(m);
    uint32_t take;
    ssize_t r;
    if (first) {
      std::memcpy(f.buf, hdr, PKT_HEADER_SIZE);
      take = remaining < PLAY_FIRST_PIECE_DATA ? remaining : PLAY_FIRST_PIECE_DATA;
      r = read_stream(f.buf + PKT_HEADER_SIZE, take);
      f.len = take + PKT_HEADER_SIZE;
    } else {
      take = remaining < PLAY_FRAME_DATA ? remaining : PLAY_FRAME_DATA;
      r = read_stream(f.buf, take);
      f.len = take;
    }
    if (r == -2) {
      ioq_putempty(s_drm.q, &m, 1);
      return 0;
    }
    if (r < static_cast<ssize_t>(take)) {
      TRACE(" video:read_stream(%d,%d) = %d\n", static_cast<int>(len), static_cast<int>(take), static_cast<int>(r));
      ioq_putempty(s_drm.q, &m, 1);
      return -1;
    }
    remaining -= take;
    f.flags = ch | (remaining == 0 ? FRM_INFO_LAST : 0);
    f.sync = 0;
    if (s_drm.sync_code) {
      f.flags |= FRM_INFO_FLUSH;
      f.sync = s_drm.sync_code;
      s_drm.sync_code = 0;
    }
    const dvr_message full = play_message_of(f);
    ioq_putfull(s_drm.q, &full, 1);
    first = false;
  }
  if (s_drm.speed == 1) {
    skip_padding(hdr);
    if (type == PKT_TYPE_I) {
      set_last_tv(t);
      s_drm.ch_last_tv[ch] = t;
    }
    return 0;
  }
  if (type != PKT_TYPE_I) not_i_only(type);
  s_drm.ch_last_tv[ch] = s_drm.last_tv;
  return next_gop(nullptr) < 0 ? -1 : 0;
}

// The name part of a backup path must stay inside the medium.
bool backup_path_ok(const char* path) {
  if (std::memchr(path, 0, kPathSize) == nullptr || path[0] != '/') return false;
  const char* p = path + 1;
  for (;;) {
    const char* slash = std::strchr(p, '/');
    const size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
    if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return false;
    if (!slash) return true;
    p = slash + 1;
  }
}

int read_header(uint8_t* hdr) {
  for (;;) {
    if (!s_drm.fd.ok()) {
      std::fprintf(stderr, "drm->fd : %d\n", s_drm.fd.get());
      halt_program(HALT_PLAY_NOT_OPEN, kSrc, __LINE__, "fd");
    }
    const int64_t at = cur_pos();
    ssize_t r = read_stream(hdr, PKT_HEADER_SIZE);
    if (r == -2) r = read_stream(hdr, PKT_HEADER_SIZE);
    if (r < 0) {
      std::fprintf(stderr, "fail to read packet header: read len : %d\n", static_cast<int>(r));
      if (is_backup()) return HDR_END;
      halt_program(HALT_PLAY_READ, kSrc, __LINE__, "header");
    }
    if (r < PKT_HEADER_SIZE) {
      std::fprintf(stderr, "fail to read all packet header: read len : %d\n", static_cast<int>(r));
      return HDR_END;
    }
    const uint32_t code = pkt_start_code(hdr);
    const uint32_t cls = code & 0xFFFFFFF0u;
    if (code != PKT_END_CODE && cls != PKT_VIDEO_START && cls != PKT_AUDIO_START) {
      TRACE(" Strange Start Code : 0x%lx type = %x\n", static_cast<unsigned long>(code), pkt_picture_type(hdr));
      return HDR_BAD;
    }
    if (code != PKT_END_CODE) {
      // Lengths come from the file: they must describe a packet the frame
      // buffers and the file can hold.
      const uint32_t len = pkt_frame_length(hdr);
      const bool too_short = len < static_cast<uint32_t>(PKT_HEADER_SIZE);
      const bool audio_too_long = cls == PKT_AUDIO_START && len > PLAY_FRAME_DATA;
      const bool past_end = is_backup() && at + static_cast<int64_t>(pkt_stored_length(hdr)) > measure_size();
      if (too_short || audio_too_long || past_end) {
        TRACE(" packet length %u at 0x%llX does not fit\n", len, static_cast<unsigned long long>(at));
        return HDR_BAD;
      }
      if (cls == PKT_VIDEO_START && pkt_picture_type(hdr) == PKT_TYPE_I && !is_backup()) {
        int32_t limit = 0;
        const int32_t cur = static_cast<int32_t>(pkt_time_sec(hdr));
        if (get_visible_time_limit(&limit) == 1 && cur < limit) {
          TRACE(" autio deletion PB end : (limit_t:%ld/cur_t:%ld)\n", static_cast<long>(limit), static_cast<long>(cur));
          return HDR_END;
        }
      }
      return cls == PKT_VIDEO_START ? HDR_VIDEO : HDR_AUDIO;
    }
    if (is_backup()) {
      BACKUP_STOP();
      return HDR_END;
    }
    if (next_stream(1) < 0) return HDR_END;
    TRACE(" read EOD, next_stream:%s\n", s_drm.fname);
  }
}

// ---- commands ---------------------------------------------------------------

int pcmd_proc_flush(const drm_cmd& cmd) {
  const flush_req& req = cmd.req;
  s_drm.sync_code = req.sync_code;
  if (cmd.code == PCMD_CLOSE) {
    const bool backup_open = s_drm.fd.ok() && is_backup();
    close_stream();
    if (backup_open) detach_backup_device();
    return -1;
  }
  stream_pos pos{};
  const search_query q{req.ch_mask, 0, static_cast<uint32_t>(req.sec)};
  int r = -1;
  if (req.play_mode == PLAY_MODE_DISKS) {
    TRACE(" search_stream_by_time(mask 0x%04X, %d)\n", req.ch_mask, req.sec);
    r = search_stream_by_time(&q, &pos);
    TRACE(" = %d: %s (%u:%u) at 0x%llX\n", r, pos.path, pos.key.sec, pos.key.usec,
          static_cast<unsigned long long>(pos.offset));
  } else if (req.play_mode == PLAY_MODE_BACKUP) {
    if (backup_path_ok(req.backup_path)) {
      std::snprintf(pos.path, sizeof pos.path, "%s", req.backup_path);
      r = search_backup_stream(&q, &pos);
    }
    TRACE(" search_backup_stream(%.64s, %d) = %d\n", req.backup_path, req.sec, r);
  }
  if (r < 0) return -1;
  if (std::strcmp(pos.path, s_drm.fname) != 0 && open_stream(pos.path, req.play_mode == PLAY_MODE_BACKUP) < 0)
    return -1;
  s_drm.backup_mode.store(req.play_mode);
  s_drm.audio_ch = req.audio_ch;
  s_drm.speed = req.speed;
  s_drm.num_ch = req.num_ch;
  s_drm.active_ch_mask = req.ch_mask;
  {
    std::lock_guard<std::mutex> lock(s_slot.m);
    s_slot.next_audio_ch = req.audio_ch;
    s_slot.next_speed = req.speed;
    s_slot.next_num_ch = req.num_ch;
    s_slot.next_active_ch_mask = req.ch_mask;
  }
  TRACE(" drm->active_ch_mask=0x%04X next:0x%04x\n", s_drm.active_ch_mask, req.ch_mask);
  if (seek_stream(static_cast<int64_t>(pos.offset), SEEK_SET) < 0) return -1;
  refresh_rec_offset();
  const drm_tv key{static_cast<int32_t>(pos.key.sec), static_cast<int32_t>(pos.key.usec)};
  for (drm_tv& tv : s_drm.ch_last_tv) tv = key;
  set_last_tv(key);
  clear_jumps();
  dbkey k{};
  k.channel = first_channel(req.ch_mask);
  k.sec = pos.key.sec;
  k.usec = pos.key.usec;
  k.offset_lo = static_cast<uint32_t>(pos.offset);
  k.offset_hi = static_cast<uint32_t>(pos.offset >> 32);
  s_drm.keys[0] = k;
  s_drm.dbkey_num = 1;
  s_drm.dbi = 1;
  std::lock_guard<std::mutex> lock(s_slot.m);
  if (!s_slot.task_active) TRACE2("task_activate!!!\n");
  s_slot.task_active = true;
  return 0;
}

int cmd_proc(const drm_cmd& cmd) {
  const uint32_t code = cmd.code;
  if (code < 1 || code > 8 || code == 2 || code == 6 || code == 7) return -1;
  int r = 0;
  if (code == PCMD_FLUSH || code == PCMD_CLOSE) r = pcmd_proc_flush(cmd);
  int32_t next_audio, next_speed, next_num;
  uint32_t next_mask;
  {
    std::lock_guard<std::mutex> lock(s_slot.m);
    next_audio = s_slot.next_audio_ch;
    next_speed = s_slot.next_speed;
    next_num = s_slot.next_num_ch;
    next_mask = s_slot.next_active_ch_mask;
  }
  // The pending audio channel and mask, then the pending speed.
  if (next_audio != s_drm.audio_ch) s_drm.audio_ch = next_audio;
  if (next_mask != s_drm.active_ch_mask) {
    s_drm.active_ch_mask = next_mask;
    s_drm.num_ch = next_num;
    s_drm.dbi = -1;
  }
  if (next_speed != s_drm.speed) s_drm.speed = next_speed;
  TRACE(" cmd_proc(%d)\n", static_cast<int>(code));
  return r;
}

// Takes the pending command out of the slot.  False when none.
bool take_cmd(drm_cmd* cmd) {
  std::lock_guard<std::mutex> lock(s_slot.m);
  if (s_slot.code == 0) return false;
  cmd->code = s_slot.code;
  cmd->req = s_slot.req;
  s_slot.code = 0;
  return true;
}

// Step 1 of the loop: runs commands until the reader is active.  False when
// the thread is asked to end.
bool until_active() {
  for (;;) {
    if (s_stop.load()) return false;
    drm_cmd cmd{};
    bool ran = false;
    int r = -1;
    if (take_cmd(&cmd)) {
      ran = true;
      r = cmd_proc(cmd);
    } else if (!is_active()) {
      TRACE(" %s() inactive waiting\n", "data_read_task");
      {
        std::unique_lock<std::mutex> lock(s_slot.m);
        s_waiting.store(true);
        s_slot.cv.wait(lock, [] { return s_slot.task_active || s_stop.load(); });
        s_waiting.store(false);
      }
      if (s_stop.load()) return false;
      TRACE(" %s() activated\n", "data_read_task");
      cmd = drm_cmd{};
      take_cmd(&cmd);
      ran = true;
      r = cmd_proc(cmd);
    }
    if (ran && (r < 0 || !s_drm.fd.ok())) {
      eod_handling();
      become_inactive();
    }
    // Active without an open file: a command arrived between the look at
    // the slot and the look at the flag; it is taken on the next round.
    if (is_active() && s_drm.fd.ok()) return true;
  }
}

void reset_record(io_queue* q) {
  close_stream();
  s_drm.q = q;
  s_drm.file_size = 0;
  s_drm.rec_offset = -1;
  s_drm.speed = 1;
  s_drm.audio_ch = -1;
  s_drm.active_ch_mask = 0;
  s_drm.num_ch = 1;
  s_drm.sync_code = 0;
  s_drm.backup_mode.store(PLAY_MODE_DISKS);
  set_last_tv({0, 0});
  clear_jumps();
  for (drm_tv& tv : s_drm.ch_last_tv) tv = {0, 0};
  s_drm.dbi = 0;
  s_drm.dbkey_num = 0;
  std::lock_guard<std::mutex> lock(s_slot.m);
  s_slot.code = 0;
  s_slot.next_speed = 1;
  s_slot.next_audio_ch = -1;
  s_slot.next_active_ch_mask = 0;
  s_slot.next_num_ch = 1;
  s_slot.task_active = false;
}

}  // namespace

int32_t usec_diff(const drm_tv& a, const drm_tv& b) {
  const int64_t s = static_cast<int64_t>(a.sec) - b.sec;
  if (s > 2147) return 2147483647;
  if (s < -2147) return -2147483647;
  if (s == 0) return a.usec - b.usec;
  return static_cast<int32_t>(s * 1000000 + (static_cast<int64_t>(a.usec) - b.usec));
}

void* data_read_task(void* args) {
  plat_set_thread_name("data_read");
  const data_read_args* a = static_cast<const data_read_args*>(args);
  reset_record(a->frames);
  s_running.store(true);
  a->start_sem->post();
  uint8_t hdr[PKT_HEADER_SIZE];
  while (until_active()) {
    const int kind = read_header(hdr);
    int r = 0;
    if (kind == HDR_AUDIO) {
      r = audio_handling(hdr);
    } else if (kind == HDR_END) {
      TRACE(" **********find EOD() at 0x%llX*********\n", static_cast<unsigned long long>(cur_pos()));
      eod_handling();
      become_inactive();
      continue;
    } else if (kind == HDR_VIDEO) {
      if (s_drm.sync_code) TRACE(" **********FRM_INFO_FLUSH(0x%08X)*********\n", s_drm.sync_code);
      r = video_handling(hdr);
    } else {
      TRACE(" type = %d bad header (%d:%d) at 0x%llX\n", kind, s_drm.last_tv.sec, s_drm.last_tv.usec,
            static_cast<unsigned long long>(cur_pos()));
      s_drm.dbi = -1;
      // The packets read after a jump may carry older (damaged) times: the
      // jump goes on past the one before it (jump_from).
      drm_tv ref = second_on(jump_from(s_drm.bad_jump, s_drm.last_tv));
      r = next_gop(&ref);
      if (r == 0) {
        TRACE(" jump to (%d:%d) at 0x%llX\n", ref.sec, ref.usec, static_cast<unsigned long long>(cur_pos()));
        set_last_tv(ref);
        mark_jump(&s_drm.bad_jump, ref);
      }
    }
    if (r < 0) {
      eod_handling();
      become_inactive();
      TRACE(" **********FRM_INFO_%cOS()*********\n", s_drm.speed < 0 ? 'B' : 'E');
    }
  }
  close_stream();
  s_running.store(false);
  return nullptr;
}

int send_drcmd(uint32_t code, const void* data) {
  if (!data) return -1;
  std::lock_guard<std::mutex> lock(s_slot.m);
  switch (code) {
    case PCMD_FLUSH:
    case PCMD_CLOSE:
      std::memcpy(&s_slot.req, data, sizeof s_slot.req);
      break;
    case PCMD_CHANGE_SPEED:
      std::memcpy(&s_slot.next_speed, data, sizeof s_slot.next_speed);
      break;
    case PCMD_AV_CHANNEL: {
      av_channel_req av;
      std::memcpy(&av, data, sizeof av);
      s_slot.next_active_ch_mask = av.ch_mask;
      s_slot.next_audio_ch = av.audio_ch;
      s_slot.next_num_ch = av.num_ch;
      break;
    }
    default:
      return -1;
  }
  s_slot.code = code;
  if (code == PCMD_FLUSH || code == PCMD_CLOSE) {
    s_slot.task_active = true;
    s_slot.cv.notify_all();
  }
  return 0;
}

int data_read_start(io_queue* frames) {
  data_read_args args{frames, nullptr};
  const int rc = plat_start_detached_and_wait([&args](plat_sema* started) {
    args.start_sem = started;
    data_read_task(&args);
  });
  if (rc == 0) return 0;
  TRACE_ERR("the data reader cannot start (%s)\n", std::strerror(rc));
  return -1;
}

int32_t get_play_hour() {
  const int32_t forced = s_forced_play_hour.load();
  if (forced >= 0) return forced;
  if (!s_drm.file_open.load() || s_drm.backup_mode.load() != PLAY_MODE_DISKS) return -1;
  const int32_t sec = s_drm.last_sec.load();
  return sec - sec % 3600;
}

void drm_set_backup_device(const uint8_t* id) {
  std::lock_guard<std::mutex> lock(s_slot.m);
  if (id)
    std::memcpy(s_slot.bu_dev_id, id, sizeof s_slot.bu_dev_id);
  else
    std::memset(s_slot.bu_dev_id, 0, sizeof s_slot.bu_dev_id);
}

int play_backup_path(char out[64], const char* mount, const char* name) {
  out[0] = 0;
  // No mount point (the device could not be attached) leaves no medium:
  // the name alone must not make a path of the board's own folders.
  if (!mount || !mount[0] || !name || !name[0] || name[0] == '/') return -1;
  char path[kPathSize];
  const int n = std::snprintf(path, sizeof path, "%s/%s.bu", mount, name);
  if (n < 0 || n >= kPathSize || !backup_path_ok(path)) return -1;
  std::memcpy(out, path, static_cast<size_t>(n) + 1);
  return 0;
}

// ---- test access --------------------------------------------------------------

void drm_test_stop() {
  if (!s_running.load()) return;
  s_stop.store(true);
  {
    std::lock_guard<std::mutex> lock(s_slot.m);
    s_slot.cv.notify_all();
  }
  // The reader may wait for an empty buffer: keep handing them back.
  while (s_running.load()) {
    dvr_message m;
    while (s_drm.q && ioq_getfull(s_drm.q, &m, 0) == 0) ioq_putempty(s_drm.q, &m, 1);
    plat_pause_ms(1);
  }
  s_stop.store(false);
}

bool drm_test_running() { return s_running.load(); }

bool drm_test_waiting() { return s_waiting.load(); }

void drm_test_set_rec_offset_source(rec_offset_source fn) { s_rec_offset_source.store(fn); }

int drm_test_start(io_queue* frames) {
  if (s_running.load()) return -1;
  data_read_start(frames);
  return 0;
}

void play_test_set_play_hour(int32_t hour) { s_forced_play_hour.store(hour); }
