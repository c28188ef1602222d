// Backups of the board's service tools, filled as the backup screen fills
// its request.
#include "bkup_service.h"

#include <cstring>
#include <ctime>
#include <mutex>

#include "mid_fman_eve_files.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"

namespace {
constexpr int32_t kHour = 3600;
constexpr int64_t kAviHeaderBytes = 1048576;

// Requests live until the control has copied them: one entry each, in a
// ring longer than the controller's queue; posts wait for room one at a
// time, so an entry comes round again only after its message was handled.
struct service_entry {
  b_para para;
  uint8_t erase_id[12];
};
constexpr int kRing = CONTROLLER_QUEUE_DEPTH + 2;
std::mutex s_lock;
service_entry s_ring[kRing];
int s_next = 0;

// The device's id: its words, or the table record of its path.
bool device_id(const plat_backup_request* req, uint8_t id[12]) {
  if (req->device[0] == 0) {
    std::memcpy(id, req->device_words, 12);
    return true;
  }
  static s_device_info table[MAX_STORAGE_DEVICE];
  static std::mutex table_lock;
  std::lock_guard<std::mutex> g(table_lock);
  const int n = search_device_info(table);
  for (int i = 0; i < n && i < MAX_STORAGE_DEVICE; ++i) {
    if (std::strncmp(table[i].device_path, req->device, sizeof req->device) == 0) {
      std::memcpy(id, table[i].guid, 12);
      return true;
    }
  }
  return false;
}

bool split_time(int32_t t, struct tm* out) {
  const time_t tt = t;
  return gmtime_r(&tt, out) != nullptr;
}
}  // namespace

int bkup_service_fill(const plat_backup_request* req, b_para* out) {
  std::memset(out, 0, sizeof *out);
  out->format = req->format;
  if (!device_id(req, out->dev_id)) {
    TRACE("no device %.16s\n", req->device);
    return -1;
  }
  refresh_storage_devices();
  int kind = 0;
  if (get_storage_devtype(out->dev_id, &kind) < 0) return -1;
  out->dev_kind = static_cast<uint32_t>(kind);
  out->ch_mask = req->ch_mask & 0xFFFF;

  struct tm start;
  if (!split_time(req->from, &start)) return -1;
  if (req->name[0]) {
    if (std::strlen(req->name) >= sizeof out->file_name) return -1;
    std::snprintf(out->file_name, sizeof out->file_name, "%s", req->name);
  } else {
    std::snprintf(out->file_name, sizeof out->file_name, "%02d%02d", start.tm_hour, start.tm_min);
  }
  if (req->folder[0]) {
    if (strnlen(req->folder, sizeof req->folder) >= sizeof out->dir_name) return -1;
    std::snprintf(out->dir_name, sizeof out->dir_name, "%s", req->folder);
  } else {
    char day[16] = {};
    std::snprintf(day, sizeof day, "%04d%02d%02d", (start.tm_year + 1900) % 10000, (start.tm_mon + 1) % 100,
                  start.tm_mday % 100);
    std::memcpy(out->dir_name, day, sizeof out->dir_name - 1);
  }

  // A span on a whole hour is handed on a second wider, and the estimate may
  // move its start back to the I-frame the copy begins with.
  int32_t from = req->from % kHour == 0 ? req->from - 1 : req->from;
  const int32_t to = req->to % kHour == 0 ? req->to + 1 : req->to;
  int32_t selected[DVR_CHANNELS] = {};
  for (int c = 0; c < DVR_CHANNELS; ++c) selected[c] = (out->ch_mask >> c) & 1;
  uint64_t sizes[DVR_CHANNELS] = {};
  int32_t seconds[DVR_CHANNELS] = {};
  int64_t estimate = get_ch_data_size_new(selected, sizes, &from, to, seconds, static_cast<int>(out->format));
  if (out->format != BACKUP_FORMAT_NATIVE) estimate = estimate <= 0 ? 0 : estimate + kAviHeaderBytes;
  for (int i = 0; i < DVR_CHANNELS; ++i) {
    out->start_time[i] = from;
    out->end_time[i] = to;
  }
  out->file_size = req->size >= 0 ? req->size : (estimate < 0 ? 0 : estimate);
  out->b_availsize = req->avail >= 0 ? req->avail : get_storage_freesize(out->dev_id);
  return 0;
}

int bkup_service_post(const plat_backup_request* req) {
  if (!req) return -1;
  std::lock_guard<std::mutex> g(s_lock);
  service_entry& e = s_ring[s_next];
  if (req->erase) {
    if (!device_id(req, e.erase_id)) return -1;
    s_next = (s_next + 1) % kRing;
    return send_message(msg_backup_dev_erase, reinterpret_cast<uintptr_t>(e.erase_id), 0, 0, 1) == 0 ? 0 : -1;
  }
  if (bkup_service_fill(req, &e.para) != 0) return -1;
  s_next = (s_next + 1) % kRing;
  return send_message(msg_backup_start, reinterpret_cast<uintptr_t>(&e.para), 0, 0, 1) == 0 ? 0 : -1;
}
