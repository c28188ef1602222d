// The copy loop of a backup, its medium, its source stream files and the
// CD/DVD sessions.
#include "bkup_data.h"

#include <fcntl.h>
#include <sys/statvfs.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "bkup_avi_export.h"
#include "bkup_data_testing.h"
#include "bkup_index_page.h"
#include "bkup_native.h"
#include "main_sysstat.h"
#include "mid_fman_eve_files.h"
#include "mid_fman_search.h"
#include "mid_fman_storage_api.h"
#include "mid_util_avpacket.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "rec_avwriter.h"
#include "rec_pam.h"

const bkup_build_values BKUP_VALUES_DVRCORE = {
    1073741824,  // dvd_session_capacity: 1 GiB
    734003200,   // dvd_file_limit: 700 MiB
    false,       // cd_fails_only_at_minus_one
    false,       // avi_media_clock
};
// dvrcore_bdb's discs hold 990 MiB a session and 690 MiB a file.  Its CD
// burn counted only -1 as a failure, which reported a failed burn as a
// finished backup: both builds look at the whole status.
const bkup_build_values BKUP_VALUES_BDB = {
    1038090240,  // dvd_session_capacity: 990 MiB
    723517440,   // dvd_file_limit: 690 MiB
    false,       // cd_fails_only_at_minus_one
    true,        // avi_media_clock
};

namespace {
constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kCdMargin = 10 * kMiB;      // CD file limit below the free space
constexpr int64_t kUsbFileLimit = 723517440;  // 690 MiB
constexpr int64_t kMinCdFileLimit = kMiB;     // a smaller CD file limit cannot be written
constexpr uint32_t kPacingPasses = 60;        // packets between two looks at the recorder
constexpr unsigned kPacingDrainMs = 100;      // while the pre-event buffer drains
constexpr unsigned kPacingRecordMs = 50;      // while it fills or a camera records
constexpr int64_t kNoResume = std::numeric_limits<int64_t>::max();

std::atomic<const bkup_build_values*> s_values{nullptr};  // null: the linked build's
std::atomic<int64_t> s_test_capacity{-1};
std::atomic<int64_t> s_test_file_limit{-1};

// backup_frame's result when the output could not take the packet.
constexpr int kOutputFailed = -2;

bool is_disc(const backup_info* bi) {
  return bi->para.dev_kind == STORAGE_KIND_CD || bi->para.dev_kind == STORAGE_KIND_DVD;
}

bool is_avi(const backup_info* bi) { return bi->para.format == BACKUP_FORMAT_AVI; }

int64_t src_pos(const backup_info* bi) { return static_cast<int64_t>(plat_lseek(bi->src_fd, 0, SEEK_CUR)); }

bool src_seek(backup_info* bi, int64_t off) {
  return plat_lseek(bi->src_fd, static_cast<off_t>(off), SEEK_SET) == static_cast<off_t>(off);
}

// Where the readable data of the source ends: its size, or the offset up to
// which the recorder has written it when this is the file it writes (beyond
// that the file holds older data, not the recording's continuation).
int64_t data_end(const backup_info* bi, bool* at_writer) {
  struct stat st;
  int64_t end = plat_fstat(bi->src_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  *at_writer = false;
  const uint64_t w = get_rec_offset(bi->src_path);
  if (w != REC_OFFSET_NONE && static_cast<int64_t>(w) <= end) {
    end = static_cast<int64_t>(w);
    *at_writer = true;
  }
  return end;
}

// Reads up to n bytes (fewer only at the end of the readable data); -1 on
// a read error.
ssize_t read_some(backup_info* bi, uint8_t* buf, uint32_t n, bool* at_writer) {
  const int64_t pos = src_pos(bi);
  const int64_t end = data_end(bi, at_writer);
  if (pos < 0) return -1;
  uint32_t want = n;
  if (pos + want > end) want = end > pos ? static_cast<uint32_t>(end - pos) : 0;
  uint32_t got = 0;
  while (got < want) {
    const ssize_t r = plat_read(bi->src_fd, buf + got, want - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<uint32_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Copies a text that fits (`size` bytes with its zero); false, and nothing
// copied, when it does not.
bool copy_text(char* out, size_t size, const char* text) {
  const size_t n = std::strlen(text);
  if (n >= size) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

// Operator text that becomes part of a path: a name of its own, nothing
// that leaves the folder or that the media's file systems refuse.
bool is_safe_name(char* text, size_t size) {
  text[size - 1] = 0;
  if (text[0] == 0 || std::strstr(text, "..")) return false;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || std::strchr("/\\\"*:<>?|", c)) return false;
  }
  return true;
}

int32_t percent_done(const backup_info* bi) {
  const int64_t size = bi->para.file_size;
  const int64_t done = bi->b_cur_aszie;
  if (size < kMiB) {
    const int32_t div = static_cast<int32_t>(size >> 10);
    return div <= 0 ? 0 : static_cast<int32_t>((done >> 10) * 100 / div);
  }
  return static_cast<int32_t>((done >> 20) * 100 / (size >> 20));
}

// The limits of the medium: session capacity and file limit.
void limits_of(const backup_info* bi, int64_t* capacity, int64_t* file_limit) {
  const int64_t avail = bi->para.b_availsize;
  switch (bi->para.dev_kind) {
    case STORAGE_KIND_DVD:
      *capacity = bkup_build()->dvd_session_capacity;
      *file_limit = bkup_build()->dvd_file_limit;
      break;
    case STORAGE_KIND_CD:
      *capacity = avail;
      *file_limit = avail - kCdMargin;
      break;
    case STORAGE_KIND_USB_HDD:
    case STORAGE_KIND_USB_MEM:
      *capacity = avail - kCdMargin;
      *file_limit = kUsbFileLimit;
      break;
    default:
      *capacity = *file_limit = 0;
      break;
  }
  if (s_test_capacity >= 0) *capacity = s_test_capacity;
  if (s_test_file_limit >= 0) *file_limit = s_test_file_limit;
}

// Skips the current packet's payload, on into the next stream file when it
// runs past the end of this one.  0, -1 at the end of the data, or > 0 when
// the source moved to a position of its own.
int skip_payload(backup_info* bi) {
  const int64_t n = static_cast<int64_t>(bi->length) - PKT_HEADER_SIZE;
  const int64_t pos = src_pos(bi);
  bool at_writer;
  const int64_t end = data_end(bi, &at_writer);
  if (pos < 0) return -1;
  if (pos + n <= end) return src_seek(bi, pos + n) ? 0 : -1;
  if (at_writer) return -1;
  const int64_t rest = pos + n - end;
  const int r = next_stream(bi, 1);
  if (r != 0) return r;
  return src_seek(bi, rest) ? 0 : -1;
}

void trace_current_time(const backup_info* bi) {
  TRACE("current_time : %ld\n", static_cast<long>(bi->cur_time.load()));
}

// The packet loop: a result code.
int packet_loop(backup_info* bi) {
  uint32_t working_mask = bi->para.ch_mask;
  uint32_t passes = 0;
  time_t last_progress = plat_time();
  for (;;) {
    if (++passes % kPacingPasses == 0) {
      const int pam = get_pam_state();
      if (pam == pam_state_fin_thread)
        plat_msleep(kPacingDrainMs);
      else if (pam == pam_state_buffer || getstat_rec_active())
        plat_msleep(kPacingRecordMs);
    }
    const int kind = read_header(bi);
    if (kind == -2) return BACKUP_FAIL;
    if (kind < 0) {
      if (get_next_hdroffset(bi) < 0) return BACKUP_FAIL;
      trace_current_time(bi);
      continue;
    }
    if (kind == static_cast<int>(PKT_END_CODE)) return BACKUP_OK;
    const uint32_t bit = 1u << (bi->start_code & 15);
    const int64_t overrun = static_cast<int64_t>(bi->end_time) + BACKUP_OVERRUN_SECONDS;
    if (bi->time > bi->end_time && (working_mask == 0 || bi->time > overrun)) {
      TRACE("out of backup time: time -> %ld\tend_time -> %ld  mask -> %d!!\n", static_cast<long>(bi->time),
            static_cast<long>(bi->end_time), static_cast<int>(working_mask));
      return BACKUP_OK;
    }
    if (!(working_mask & bit)) {
      const int r = skip_payload(bi);
      if (r < 0) return BACKUP_OK;
      continue;
    }
    const time_t now = plat_time();
    if (now - last_progress > 1) {
      bkup_post_progress(bi, msg_backup_progress, percent_done(bi));
      last_progress = now;
    }
    if (kind == static_cast<int>(PKT_VIDEO_START) && bi->picture_type == PKT_TYPE_I) {
      if (bi->time > bi->end_time) working_mask &= ~bit;
      const int s = check_backup_status(bi);
      if (s == 1) {
        TRACE("normal continue ret -> %d\n", s);
        continue;
      }
      if (s < 0) return BACKUP_FAIL;
      const int r = backup_interrupt(bi);
      if (r != BACKUP_OK) return r;
    }
    const int r = backup_frame(bi);
    if (r == kOutputFailed) return BACKUP_FAIL;
    if (r < 0) {
      if (get_next_hdroffset(bi) < 0) return BACKUP_FAIL;
      trace_current_time(bi);
    }
  }
}

// True when a chosen camera recorded between the span's start and end (its
// first and last I-frames as the segment lists know them).
bool span_has_recording(const backup_info* bi) {
  const record_time_request request{bi->para.ch_mask, DVR_CHANNELS};
  record_time_row rows[DVR_CHANNELS];
  const int n = get_visible_record_time_total(&request, rows, 0);
  for (int i = 0; i < n && i < DVR_CHANNELS; ++i)
    if (static_cast<int64_t>(rows[i].first) <= bi->para.end_time[0] &&
        static_cast<int64_t>(rows[i].last) >= bi->para.start_time[0])
      return true;
  return false;
}

void close_source(backup_info* bi) {
  const int fd = bi->src_fd.exchange(-1);
  if (fd >= 0) plat_close(fd);
}

// With the source and the output open: the copy from `offset` on, then the
// output finished and everything closed.  The loop's result.
int copy_from(backup_info* bi, int64_t offset) {
  int result = BACKUP_OK;
  TRACE("init offset : %lld\n", static_cast<long long>(offset));
  if (!src_seek(bi, offset)) result = BACKUP_FAIL;
  bi->cur_time = bi->search_start_time;
  set_backup_limits(bi);
  bi->b_cur_aszie = 0;
  bi->session_start_size = 0;
  bi->session_index = 0;
  bkup_post_progress(bi, msg_backup_make_image, 0);
  if (result == BACKUP_OK) result = packet_loop(bi);
  TRACE("backup_ret : %d\tbackup_dev : %d\n", result, static_cast<int>(bi->para.dev_kind));
  if (!is_avi(bi)) bkup_native_finish(bi);
  // The AVI files are finished as the destination closes; one that cannot
  // be finished is no complete backup.
  if (close_stream_file(bi) != 0 && result == BACKUP_OK) result = BACKUP_FAIL;
  return result;
}
}  // namespace

int bkup_test_copy(backup_info* bi, int64_t offset) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[BACKUP_PACKET_BUFFER]);
  if (!buffer) return BACKUP_FAIL;
  bi->buffer = buffer.get();
  plat_scope_exit forget_buffer([bi] { bi->buffer = nullptr; });
  if (open_stream_file(bi) < 0) return BACKUP_FAIL;
  return copy_from(bi, offset);
}

void bkup_set_build_values(const bkup_build_values* v) { s_values.store(v); }
const bkup_build_values* bkup_build() {
  if (const bkup_build_values* v = s_values.load()) return v;
  return dvr_build_is_earlier() ? &BKUP_VALUES_BDB : &BKUP_VALUES_DVRCORE;
}

void bkup_test_set_limits(int64_t session_capacity, int64_t file_limit) {
  s_test_capacity = session_capacity;
  s_test_file_limit = file_limit;
}

bkup_progress bkup_progress_words(const backup_info* bi) {
  bkup_progress w{};
  if (is_disc(bi)) {
    w.p1 = bi->session_index + 1;
    const int64_t cap = bi->session_capacity >> 20;
    w.p2 = cap <= 0 ? 1 : static_cast<uint32_t>((bi->para.file_size >> 20) / cap + 1);
  } else {
    w.p1 = bi->session_index;
    w.p2 = 1;
  }
  w.p3 = percent_done(bi);
  return w;
}

void bkup_post_progress(backup_info* bi, uint32_t id, int32_t p3) {
  const bkup_progress w = bkup_progress_words(bi);
  bkup_post(id, w.p1, w.p2, p3, 0, true);
}

int backup_data(backup_info* bi) {
  int result = BACKUP_OK;
  const time_t started = plat_time();
  if (bi->para.format != BACKUP_FORMAT_NATIVE && bi->para.format != BACKUP_FORMAT_AVI) {
    TRACE("backup format %u cannot be written\n", static_cast<unsigned>(bi->para.format));
    return BACKUP_FAIL;
  }
  // The AVI form names its folders itself.
  if (!is_safe_name(bi->para.file_name, sizeof bi->para.file_name) ||
      (!is_avi(bi) && !is_safe_name(bi->para.dir_name, sizeof bi->para.dir_name))) {
    TRACE("bad folder or file name : %s / %s\n", bi->para.dir_name, bi->para.file_name);
    return BACKUP_FAIL;
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[BACKUP_PACKET_BUFFER]);
  if (!buffer) return BACKUP_FAIL;
  bi->buffer = buffer.get();
  plat_scope_exit forget_buffer([bi] { bi->buffer = nullptr; });

  if (get_dev(bi) < 0) return BACKUP_FAIL;
  int64_t capacity, file_limit;
  limits_of(bi, &capacity, &file_limit);
  if (bi->para.dev_kind == STORAGE_KIND_CD && file_limit < kMinCdFileLimit) {
    TRACE("CD file limit %lld too small\n", static_cast<long long>(file_limit));
    release_dev(bi);
    return BACKUP_FAIL;
  }

  TRACE("Start backup time!\n");
  const search_query q{bi->para.ch_mask, DVR_CHANNELS, static_cast<uint32_t>(bi->para.start_time[0])};
  stream_pos pos{};
  if (!span_has_recording(bi) || search_stream_range(&q, &pos) != 0) {
    TRACE("no recording from %ld\n", static_cast<long>(bi->para.start_time[0]));
    release_dev(bi);
    return BACKUP_FAIL;
  }
  std::snprintf(bi->src_path, sizeof bi->src_path, "%.*s", static_cast<int>(sizeof pos.path), pos.path);
  bi->search_start_time = static_cast<int32_t>(pos.key.sec);
  bi->end_time = bi->para.end_time[0];
  if (open_stream_file(bi) < 0) {
    release_dev(bi);
    return BACKUP_FAIL;
  }
  result = copy_from(bi, static_cast<int64_t>(pos.offset));
  if (result == BACKUP_OK) {
    bkup_post_progress(bi, msg_backup_progress, 100);
    if (is_disc(bi)) {
      bkup_post_progress(bi, msg_backup_cd_burn, 0);
      result = burn_cdvd(bi, 1);
    }
  }
  release_dev(bi);
  const time_t ended = plat_time();
  TRACE("backup_ret : %d\n", result);
  TRACE("backup start: %d backup end: %d cost: %d+++++\n", static_cast<int>(started), static_cast<int>(ended),
        static_cast<int>(ended - started));
  return result;
}

int get_dev(backup_info* bi) {
  if (is_disc(bi)) {
    // Without a first disk there is no working folder to collect a disc in.
    if (!has_temp_archive()) {
      TRACE("Someting WRONG with b_path : %s\n", get_temp_archive_dir());
      return -1;
    }
    if (!copy_text(bi->b_path, sizeof bi->b_path, get_temp_archive_dir()) || plat_mkdirs(bi->b_path, 0755) != 0) {
      TRACE("Someting WRONG with b_path : %s\n", bi->b_path);
      return -1;
    }
    return 0;
  }
  char mp[STORAGE_TEXT] = {};
  const int ret = attach_storage(bi->para.dev_id, mp);
  TRACE("get backup device path(ret = %d) : %s\n", ret, mp);
  if (ret < 0 || std::strncmp(mp, "/mnt/", 5) != 0 || !copy_text(bi->b_path, sizeof bi->b_path, mp)) {
    TRACE("Someting WRONG with b_path : %s\n", mp);
    if (ret == 0 && detach_storage(bi->para.dev_id) != 0) TRACE("release backup device failed\n");
    return -1;
  }
  struct statvfs st;
  if (plat_statvfs(bi->b_path, &st) != 0) {
    TRACE("Someting WRONG with b_path : %s\n", bi->b_path);
    release_dev(bi);
    return -1;
  }
  bi->para.b_availsize = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
  TRACE("backup device free size: %lld\n", static_cast<long long>(bi->para.b_availsize));
  return 0;
}

void release_dev(backup_info* bi) {
  if (is_disc(bi)) {
    TRACE("BACKUP CDVD\n");
    return;
  }
  TRACE("BACKUP HDD or FLASH\n");
  const int ret = detach_storage(bi->para.dev_id);
  TRACE("release backup device path(ret = %d) : %s\n", ret, bi->b_path);
}

int open_stream_file(backup_info* bi) {
  const int fd = plat_open(bi->src_path, O_RDONLY);
  if (fd < 0) {
    std::perror("open");
    TRACE("open ret : %d\n", fd);
    return -1;
  }
  bi->src_fd = fd;
  if (is_avi(bi)) {
    open_index_page(bi);
    init_avi_backup(bi);
    return 0;
  }
  if (bkup_native_open(bi) < 0) {
    close_source(bi);
    return -1;
  }
  return 0;
}

int close_stream_file(backup_info* bi) {
  close_source(bi);
  if (!is_avi(bi)) {
    bkup_native_close(bi);
    return 0;
  }
  const int r = end_avi_backup(bi);
  close_index_page(bi);
  return r;
}

int read_header(backup_info* bi) {
  if (bi->src_fd < 0) {
    TRACE("drm->fd : %d\n", bi->src_fd.load());
    return -2;
  }
  int r = read_data(bi, bi->header, PKT_HEADER_SIZE);
  if (r < 0) return static_cast<int>(PKT_END_CODE);
  if (r > 0 && read_data(bi, bi->header, PKT_HEADER_SIZE) != 0) return static_cast<int>(PKT_END_CODE);
  const uint8_t* h = bi->header;
  bi->start_code = pkt_start_code(h);
  bi->length = pkt_stored_length(h);
  bi->picture_type = static_cast<uint32_t>(pkt_picture_type(h));
  bi->time = static_cast<int32_t>(pkt_time_sec(h));
  if (bi->start_code == PKT_END_CODE) return static_cast<int>(PKT_END_CODE);
  const uint32_t kind = bi->start_code & 0xFFFFFFF0u;
  if (kind != PKT_VIDEO_START && kind != PKT_AUDIO_START) return -1;
  // The length comes from the disk: a packet must hold its header, and its
  // payload must fit the packet buffer.
  if (pkt_frame_length(h) < static_cast<uint32_t>(PKT_HEADER_SIZE) ||
      bi->length - PKT_HEADER_SIZE > BACKUP_PACKET_BUFFER) {
    TRACE("packet length %u does not fit\n", static_cast<unsigned>(pkt_frame_length(h)));
    return -1;
  }
  return static_cast<int>(kind);
}

int read_data(backup_info* bi, uint8_t* buf, uint32_t n) {
  bool at_writer;
  const ssize_t got = read_some(bi, buf, n, &at_writer);
  if (got == static_cast<ssize_t>(n)) return 0;
  TRACE("read data len : %d rdlen : %d\n", static_cast<int>(n), static_cast<int>(got));
  // A read error, or the recording goes on right here: no more data.
  if (got < 0 || at_writer) return -1;
  const int r = next_stream(bi, 1);
  if (r != 0) return r < 0 ? -1 : r;
  bool ignored;
  const uint32_t rest = n - static_cast<uint32_t>(got);
  return read_some(bi, buf + got, rest, &ignored) == static_cast<ssize_t>(rest) ? 0 : -1;
}

int next_stream(backup_info* bi, int dir) {
  stream_pos pos{};
  pos.key.sec = static_cast<uint32_t>(bi->cur_time.load());
  const int r = search_next_stream(bi->para.ch_mask, dir >= 0 ? FORWARD_IFRAME : BACKWARD_IFRAME, bi->src_path, &pos);
  if (r < 0) return r;
  pos.path[sizeof pos.path - 1] = 0;
  if (bi->src_fd < 0 || std::strcmp(pos.path, bi->src_path) != 0) {
    const int fd = plat_open(pos.path, O_RDONLY);
    TRACE("open_stream(%s) = %d\n", pos.path, fd);
    if (fd < 0) return -1;
    close_source(bi);
    bi->src_fd = fd;
    std::snprintf(bi->src_path, sizeof bi->src_path, "%s", pos.path);
  } else {
    TRACE("lseek(%s,0,SEEK_SET)\n", bi->src_path);
    if (!src_seek(bi, 0)) return -1;
  }
  if (r > 0 && !src_seek(bi, static_cast<int64_t>(pos.offset))) return -1;
  return r;
}

int get_next_hdroffset(backup_info* bi) {
  if (bi->cur_time.load() < INT32_MAX) bi->cur_time = bi->cur_time + 1;
  const search_query q{bi->para.ch_mask, DVR_CHANNELS, static_cast<uint32_t>(bi->cur_time.load())};
  stream_pos pos{};
  if (search_stream_by_time(&q, &pos) != 0) {
    TRACE("no I-frame after %ld\n", static_cast<long>(bi->cur_time.load()));
    return -1;
  }
  pos.path[sizeof pos.path - 1] = 0;
  if (std::strcmp(pos.path, bi->src_path) != 0 || bi->src_fd < 0) {
    close_source(bi);
    const int fd = plat_open(pos.path, O_RDONLY);
    if (fd < 0) return -1;
    bi->src_fd = fd;
    std::snprintf(bi->src_path, sizeof bi->src_path, "%s", pos.path);
  }
  return src_seek(bi, static_cast<int64_t>(pos.offset)) ? 0 : -1;
}

int backup_frame(backup_info* bi) {
  if (!(bi->para.ch_mask & (1u << (bi->start_code & 15)))) return skip_payload(bi) < 0 ? -1 : 0;
  const int r = read_data(bi, bi->buffer, bi->length - PKT_HEADER_SIZE);
  if (r != 0) {
    TRACE("read_data return %d\n", r);
    return r;
  }
  if (is_avi(bi)) {
    const int64_t n = avi_frame_write(bi, bi->buffer);
    if (n < 0) return kOutputFailed;
    bi->b_cur_aszie += n;
  } else if (bkup_native_write(bi) < 0) {
    return kOutputFailed;
  }
  bi->cur_time = bi->time;
  return 0;
}

int check_backup_status(backup_info* bi) {
  const int64_t avail_msize = (bi->para.b_availsize - bi->b_cur_aszie) >> 20;
  if (avail_msize < BACKUP_MIN_FREE) {
    bi->interrupt = BACKUP_INT_NO_SPACE;
    TRACE("it's time to stop backup due to lack of space\n");
    TRACE("avail_msize : %lld\t,bi->b_para.b_availsize : %lld\tbi->b_cur_aszie : %lld\n",
          static_cast<long long>(avail_msize), static_cast<long long>(bi->para.b_availsize),
          static_cast<long long>(bi->b_cur_aszie));
    return -1;
  }
  return proc_segmentation(bi);
}

int proc_segmentation(backup_info* bi) {
  if (!is_disc(bi)) return 0;
  const int64_t in_session = bi->b_cur_aszie - bi->session_start_size;
  if (in_session < bi->session_capacity) return 0;
  const int ch = static_cast<int>(bi->start_code & 15);
  TRACE("CH[%d]: cur_size=%lld session_size=%lld dif=%lld capacity=%lld ++++++\n", ch,
        static_cast<long long>(bi->b_cur_aszie), static_cast<long long>(bi->session_start_size),
        static_cast<long long>(in_session), static_cast<long long>(bi->session_capacity));
  if (bi->mark_mask == 0) bi->first_mark_time = bi->time;
  bi->mark_mask |= 1u << ch;
  bi->resume_offset[ch] = src_pos(bi) - PKT_HEADER_SIZE;
  const int64_t since_mark = static_cast<int64_t>(bi->time) - bi->first_mark_time;
  if (bi->mark_mask != bi->para.ch_mask && since_mark <= BACKUP_SESSION_MARK_SECONDS) return 0;

  // The session ends: every camera starts the next one with an I-frame, so
  // the packets after the earliest mark are copied again into it.
  int64_t resume = kNoResume;
  for (int c = 0; c < DVR_CHANNELS; ++c)
    if ((bi->para.ch_mask & (1u << c)) && bi->resume_offset[c] < resume) resume = bi->resume_offset[c];
  if (resume == kNoResume || !src_seek(bi, resume)) return -1;
  // The open output is finished before the burn: what is written after it
  // would go to files the emptied folder no longer holds.
  if (is_avi(bi)) {
    if (end_avi_backup(bi) != 0) return -1;
  } else {
    bkup_native_session_end(bi);
  }
  bi->file_number += 1;
  bkup_post_progress(bi, msg_backup_progress, percent_done(bi));
  bkup_post_progress(bi, msg_backup_cd_burn, 0);
  const int r = burn_cdvd(bi, 0);
  bi->session_index += 1;
  init_temp_archive();
  bi->dst_file_size = 0;
  bi->mark_mask = 0;
  bi->session_start_size = bi->b_cur_aszie;
  for (int64_t& o : bi->resume_offset) o = kNoResume;
  bkup_post_progress(bi, msg_backup_make_image, percent_done(bi));
  if (r != BACKUP_OK) return -1;
  if (is_avi(bi)) return 1;
  return bkup_native_session_begin(bi) == 0 ? 1 : -1;
}

void set_backup_limits(backup_info* bi) {
  limits_of(bi, &bi->session_capacity, &bi->file_limit);
  bi->first_mark_time = 0;
  bi->mark_mask = 0;
  bi->file_number = 0;
  bi->dst_file_size = 0;
  for (int64_t& o : bi->resume_offset) o = kNoResume;
}

int burn_cdvd(backup_info* bi, int last) {
  setstat_cd_busy(1);
  int result = BACKUP_OK;
  if (bi->para.dev_kind == STORAGE_KIND_DVD) {
    const int r = dvd_write(bi->para.dev_id, bi->session_index != 0 ? 1 : 0, last);
    if (r == -1) {
      TRACE("Failure : Burning DVD ret = %d\n", r);
      result = BACKUP_FAIL;
    } else {
      TRACE("Success : Burning DVD ret = %d\n", r);
    }
  } else if (bi->para.dev_kind == STORAGE_KIND_CD) {
    const int r = cd_write(bi->para.dev_id);
    const bool failed = bkup_build()->cd_fails_only_at_minus_one ? r == -1 : r != 0;
    if (failed) {
      TRACE("Failure : Burning CD ret = %d\n", r);
      result = BACKUP_FAIL;
    } else {
      TRACE("Success : Burning CD ret = %d\n", r);
    }
  }
  setstat_cd_busy(0);
  return result;
}
