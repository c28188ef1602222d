// The native backup's stream files and their indexes.
#include "bkup_native.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "mid_dbman_backup.h"
#include "mid_util_avpacket.h"
#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0700;

// This loops over short writes until all n bytes are out. A write that returns 0 counts as a
// failure, so the loop cannot spin without end.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = plat_write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// "<b_path>/<folder>/<name>NNNN.bu"; false when it has no name or does not fit.
bool stream_path(const backup_info* bi, int32_t n, char* out, size_t size) {
  char num[5];
  if (!bkup_running_number(n, num)) return false;
  const int w = std::snprintf(out, size, "%s/%s/%s%s.bu", bi->b_path, bi->para.dir_name, bi->para.file_name, num);
  // A path that snprintf had to cut (w >= size) is rejected, not used.
  return w > 0 && static_cast<size_t>(w) < size;
}

bool make_folder(const backup_info* bi) {
  char folder[BACKUP_FILE_PATH_LEN];
  std::snprintf(folder, sizeof folder, "%s/%s", bi->b_path, bi->para.dir_name);
  // errno is read only when plat_mkdir failed; a folder that already exists counts as made.
  if (plat_mkdir(folder, kFolderMode) == 0 || errno == EEXIST) return true;
  TRACE("can not make folder %s\n", folder);
  return false;
}

// Opens the stream file of the first free running number from `from` on,
// and its index.
int open_pair(backup_info* bi, int32_t from) {
  char path[BACKUP_FILE_PATH_LEN];
  int32_t n = from;
  // The search starts at `from` and tries rising numbers until a name is free, so no existing
  // stream file is overwritten. It stops with -1 once bkup_running_number rejects n at
  // BACKUP_MAX_FILE_NUMBER.
  for (;; ++n) {
    if (!stream_path(bi, n, path, sizeof path)) {
      TRACE("can not open %s/%s/%s: no running number left\n", bi->b_path, bi->para.dir_name, bi->para.file_name);
      return -1;
    }
    if (!plat_exists(path)) break;
  }
  const int fd = plat_open(path, O_RDWR | O_CREAT | O_LARGEFILE, kFileMode);
  TRACE("open : dst backup file : %s\n", path);
  if (fd < 0) {
    TRACE("can not open %s\n", path);
    return -1;
  }
  bi->dst_fd = fd;
  bi->file_number = n;
  bi->dst_file_size = 0;
  // dst_path must be set before open_dst_db, because the index is opened from it.
  std::snprintf(bi->dst_path, sizeof bi->dst_path, "%s", path);
  if (open_dst_db(bi) != 0) {
    // A stream file without its index could not be searched or played.
    plat_close(bi->dst_fd);
    bi->dst_fd = -1;
    plat_unlink(path);
    return -1;
  }
  return 0;
}

// Finishes the stream file and its index: end code, flushed, closed.
void finish_pair(backup_info* bi) {
  bkup_native_finish(bi);
  bkup_native_close(bi);
}

// The stream file is full: the next one begins with the current packet, in
// the folder of its day.
int split(backup_info* bi) {
  finish_pair(bi);
  const time_t t = static_cast<uint32_t>(bi->time);
  struct tm tmv;
  char day[16] = {};
  if (gmtime_r(&t, &tmv))
    std::snprintf(day, sizeof day, "%04d%02d%02d", (tmv.tm_year + 1900) % 10000, (tmv.tm_mon + 1) % 100,
                  tmv.tm_mday % 100);
  // The folder changes only when its name lacks the packet's day. Setting file_number to 0 makes
  // the new folder's first file number 1; a split within the same day goes on at file_number + 1.
  if (day[0] && !std::strstr(bi->para.dir_name, day)) {
    std::memcpy(bi->para.dir_name, day, sizeof bi->para.dir_name - 1);
    bi->para.dir_name[sizeof bi->para.dir_name - 1] = 0;
    TRACE("make folder name %s\n", bi->para.dir_name);
    if (!make_folder(bi)) return -1;
    bi->file_number = 0;
  }
  return open_pair(bi, bi->file_number + 1);
}
}  // namespace

// The thousands digit goes on past 9 as letters, so 10000 gives "a000" and 12345 gives "c345".
bool bkup_running_number(int32_t n, char out[5]) {
  if (n < 0 || n >= BACKUP_MAX_FILE_NUMBER) return false;
  const int d0 = n / 1000;
  out[0] = static_cast<char>(d0 < 10 ? '0' + d0 : 'a' + d0 - 10);
  out[1] = static_cast<char>('0' + n % 1000 / 100);
  out[2] = static_cast<char>('0' + n % 100 / 10);
  out[3] = static_cast<char>('0' + n % 10);
  out[4] = 0;
  return true;
}

int bkup_native_open(backup_info* bi) {
  if (!make_folder(bi)) return -1;
  return open_pair(bi, bi->file_number);
}

int bkup_native_write(backup_info* bi) {
  if (bi->dst_fd < 0) return -1;
  // The start code is compared with its low four bits masked off.
  const bool iframe = (bi->start_code & 0xFFFFFFF0u) == PKT_VIDEO_START && bi->picture_type == PKT_TYPE_I;
  // A file is split only at an I-frame, so each stream file begins with one. The size is checked
  // before the write, so a file can pass file_limit by the packets up to the next I-frame.
  if (iframe && static_cast<int64_t>(bi->dst_file_size) > bi->file_limit && split(bi) != 0) return -1;
  // The offset is where this packet's header will start in the current file (the new one after a
  // split). A failed index insert does not stop the write.
  if (iframe) insert_db(bi, bi->dst_file_size);
  const uint32_t payload = bi->length - PKT_HEADER_SIZE;
  if (!write_all(bi->dst_fd, bi->header, PKT_HEADER_SIZE) || !write_all(bi->dst_fd, bi->buffer, payload)) {
    TRACE("write %s failed\n", bi->dst_path);
    return -1;
  }
  // b_cur_aszie grows across the whole backup, while dst_file_size covers only the current file.
  // Both add the stored length, header included.
  bi->b_cur_aszie += bi->length;
  bi->dst_file_size += bi->length;
  return 0;
}

int write_end_code(backup_info* bi) {
  if (bi->dst_fd < 0) return -1;
  uint8_t code[PKT_END_CODE_SIZE];
  put_end_code(code);
  return write_all(bi->dst_fd, code, sizeof code) ? 0 : -1;
}

int open_dst_db(backup_info* bi) {
  char path[BACKUP_FILE_PATH_LEN];
  bi->dst_db = backup_db_open(bi->dst_path, path, sizeof path);
  TRACE("db dst file : %s\n", path);
  if (!bi->dst_db) return -1;
  TRACE("DB destinaiton opened\n");
  bi->db_last_sec = 0;
  bi->db_last_order = 0;
  return 0;
}

int insert_db(backup_info* bi, uint64_t offset) {
  if (!bi->dst_db) return -1;
  const uint32_t sec = static_cast<uint32_t>(bi->time);
  // I-frames within one second get orders 0, BACKUP_ORDER_STEP, 2*BACKUP_ORDER_STEP and so on; a
  // new second starts again at 0.
  const uint32_t order = sec == bi->db_last_sec ? bi->db_last_order + BACKUP_ORDER_STEP : 0;
  const int put = backup_db_put(bi->dst_db, sec, order, bi->start_code & 15, offset);
  // The index may have kept an item whose write-out failed and write it with
  // the next one: the next key of this second must not be the same.
  bi->db_last_sec = sec;
  bi->db_last_order = order;
  if (put != 0) {
    TRACE("DB Put Failure\n");
    return -1;
  }
  // Success is 1, not 0.
  return 1;
}

void close_dst_db(backup_info* bi) {
  if (!bi->dst_db) return;
  if (backup_db_close(bi->dst_db) != 0) TRACE("index of %s not written out\n", bi->dst_path);
  bi->dst_db = nullptr;
}

void bkup_native_finish(backup_info* bi) {
  // The end code is written only while a stream file is open, but the index is closed either way.
  if (bi->dst_fd >= 0 && write_end_code(bi) != 0) TRACE("end code of %s not written\n", bi->dst_path);
  close_dst_db(bi);
}

void bkup_native_close(backup_info* bi) {
  if (bi->dst_fd < 0) return;
  // A failed fsync is only traced, and the file is still closed.
  if (plat_fsync(bi->dst_fd) != 0) TRACE("fsync %s failed\n", bi->dst_path);
  plat_close(bi->dst_fd);
  bi->dst_fd = -1;
}

void bkup_native_session_end(backup_info* bi) { finish_pair(bi); }

// The new session starts its search at the last file's number, and open_pair moves on past any
// name still present.
int bkup_native_session_begin(backup_info* bi) {
  if (!make_folder(bi)) return -1;
  return open_pair(bi, bi->file_number);
}
