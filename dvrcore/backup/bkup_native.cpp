// The native backup's stream files.
#include "bkup_native.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "mid_util_avpacket.h"
#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0700;

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = plat_write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// "<b_path>/<folder>/<name>NNNN.bu"; false when it does not fit.
bool stream_path(const backup_info* bi, int32_t n, char* out, size_t size) {
  char num[5];
  if (!bkup_running_number(n, num)) return false;
  const int w = std::snprintf(out, size, "%s/%s/%s%s.bu", bi->b_path, bi->para.dir_name, bi->para.file_name, num);
  return w > 0 && static_cast<size_t>(w) < size;
}

// Opens the stream file of the first free running number from `from` on.
int open_first_free(backup_info* bi, int32_t from) {
  char folder[BACKUP_FILE_PATH_LEN];
  std::snprintf(folder, sizeof folder, "%s/%s", bi->b_path, bi->para.dir_name);
  if (plat_mkdir(folder, kFolderMode) != 0 && errno != EEXIST) {
    TRACE("can not make folder %s\n", folder);
    return -1;
  }
  char path[BACKUP_FILE_PATH_LEN];
  int32_t n = from;
  for (;; ++n) {
    if (!stream_path(bi, n, path, sizeof path)) {
      TRACE("can not open %s/%s: no running number left\n", folder, bi->para.file_name);
      return -1;
    }
    if (!plat_exists(path)) break;
  }
  const int fd = plat_open(path, O_RDWR | O_CREAT | O_LARGEFILE, kFileMode);
  TRACE("open : dst backup file : %s\n", path);
  if (fd < 0) return -1;
  bi->dst_fd = fd;
  bi->file_number = n;
  bi->dst_file_size = 0;
  std::snprintf(bi->dst_path, sizeof bi->dst_path, "%s", path);
  return 0;
}
}  // namespace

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

int bkup_native_open(backup_info* bi) { return open_first_free(bi, bi->file_number); }

int bkup_native_write(backup_info* bi) {
  if (bi->dst_fd < 0) return -1;
  const uint32_t payload = bi->length - PKT_HEADER_SIZE;
  if (!write_all(bi->dst_fd, bi->header, PKT_HEADER_SIZE) || !write_all(bi->dst_fd, bi->buffer, payload)) {
    TRACE("write %s failed\n", bi->dst_path);
    return -1;
  }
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

void bkup_native_finish(backup_info* bi) {
  if (bi->dst_fd >= 0 && write_end_code(bi) != 0) TRACE("end code of %s not written\n", bi->dst_path);
}

void bkup_native_close(backup_info* bi) {
  if (bi->dst_fd < 0) return;
  if (plat_fsync(bi->dst_fd) != 0) TRACE("fsync %s failed\n", bi->dst_path);
  plat_close(bi->dst_fd);
  bi->dst_fd = -1;
}

void bkup_native_session_end(backup_info* bi) {
  bkup_native_finish(bi);
  bkup_native_close(bi);
}

int bkup_native_session_begin(backup_info* bi) { return open_first_free(bi, bi->file_number); }
