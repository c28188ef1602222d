#include "mid_fman_backup_api.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mid_fman_storage_api.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "plat_cmd.h"
#include "plat_fs.h"

namespace {

constexpr uint32_t kAllChannels = (1u << DVR_CHANNELS) - 1;
// Above every order a backup index gives the I-frames of one second (they
// step by 10,000), and the same in both index kinds' key order (one of them
// compares the words signed).
constexpr uint32_t kLastOrder = 0x7FFFFFFF;

// Closes an index cursor at the end of its scope.
struct cursor_closer {
  void operator()(dbcursor* c) const { dvr_db_close(c); }
};
using cursor_ptr = std::unique_ptr<dbcursor, cursor_closer>;

// One index item; false when there is none.
enum class item_op { first, last, next, prev };
bool read_item(dbcursor* c, item_op op, rec_index_key* key, rec_index_record* rec) {
  switch (op) {
    case item_op::first:
      return dvr_db_get_first_record(c, key, rec) == 0;
    case item_op::last:
      return dvr_db_get_last_record(c, key, rec) == 0;
    case item_op::next:
      return dvr_db_get_next_record(c, key, rec) == 0;
    case item_op::prev:
      return dvr_db_get_prev_record(c, key, rec) == 0;
  }
  return false;
}

// The channel bit of an item: the low byte of its channel word, for channels
// 0 to 15 (the end item and stray words have none).
uint32_t channel_bit(const rec_index_record& rec) {
  const uint32_t ch = rec.channel & 0xFF;
  return rec.channel != REC_INDEX_END_CHANNEL && ch < DVR_CHANNELS ? 1u << ch : 0;
}

// Last path component of a folder path.
const char* last_component(const char* folder) {
  const char* end = folder + std::strlen(folder);
  while (end > folder && end[-1] == '/') --end;
  const char* p = end;
  while (p > folder && p[-1] != '/') --p;
  static thread_local std::string name;
  name.assign(p, static_cast<size_t>(end - p));
  return name.c_str();
}

void append(bk_file_entry** head, bk_file_entry** tail, bk_file_entry* chain) {
  if (!chain) return;
  if (*tail)
    (*tail)->next = chain;
  else
    *head = chain;
  *tail = chain;
  while ((*tail)->next) *tail = (*tail)->next;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return plat_stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int get_db_file_info(const char* index_path, bk_file_entry* entry) {
  if (!entry) return -1;
  entry->first_time = entry->last_time = 0;
  entry->channels = 0;
  if (!index_path) return -1;

  rec_index_key key;
  rec_index_record rec;
  uint32_t seen = 0;
  {
    cursor_ptr c(dvr_db_rdopen_verified(index_path));
    if (!c || !read_item(c.get(), item_op::first, &key, &rec)) return -1;
    entry->first_time = static_cast<int32_t>(key.sec);
    // An end item first: the next item gives the first time.
    if (rec.channel == REC_INDEX_END_CHANNEL && read_item(c.get(), item_op::next, &key, &rec))
      entry->first_time = static_cast<int32_t>(key.sec);
    seen |= channel_bit(rec);
    while (seen != kAllChannels && read_item(c.get(), item_op::next, &key, &rec)) seen |= channel_bit(rec);
  }
  entry->channels = seen;
  if (!seen) return -1;

  cursor_ptr c(dvr_db_rdopen_verified(index_path));
  if (!c) return -1;
  for (bool more = read_item(c.get(), item_op::last, &key, &rec); more;
       more = read_item(c.get(), item_op::prev, &key, &rec)) {
    if (channel_bit(rec)) {
      entry->last_time = static_cast<int32_t>(key.sec);
      break;
    }
  }
  return 0;
}

int parse_backup_dir(const char* folder, bk_file_entry** list) {
  if (list) *list = nullptr;
  if (!folder || !list) return -1;
  plat_dir dir(plat_opendir(folder));
  if (!dir) return -1;

  const std::string backup = last_component(folder);
  bk_file_entry *head = nullptr, *tail = nullptr, *spare = nullptr;
  int count = 0;
  while (struct dirent* e = ::readdir(dir.get())) {
    const char* name = e->d_name;
    const char* bu = std::strstr(name, ".bu");
    if (name[0] == '.' || !bu) continue;
    // The entry's name: the folder, a slash and the file name without its last extension.
    const std::string file(name);
    const std::string entry_name = backup + "/" + file.substr(0, file.rfind('.'));
    if (entry_name.size() >= sizeof spare->name) {
      TRACE("name too long for the list, passed over: %s/%s\n", backup.c_str(), name);
      continue;
    }
    if (!spare) {
      spare = static_cast<bk_file_entry*>(std::calloc(1, sizeof(bk_file_entry)));
      if (!spare) {
        TRACE("error calloc() for %s\n", name);
        break;
      }
    }
    const std::string index =
        std::string(folder) + "/" + file.substr(0, static_cast<size_t>(bu - name)) + "." + rec_index_ext();
    if (get_db_file_info(index.c_str(), spare) != 0) continue;
    std::snprintf(spare->name, sizeof spare->name, "%s", entry_name.c_str());
    spare->next = nullptr;
    append(&head, &tail, spare);
    spare = nullptr;
    ++count;
  }
  std::free(spare);
  *list = head;
  return count;
}

void free_backup_file_list(bk_file_entry* list) {
  while (list) {
    bk_file_entry* next = list->next;
    std::free(list);
    list = next;
  }
}

int get_bksearch_file_list(const uint8_t* guid, bk_file_entry** list) {
  if (list) *list = nullptr;
  if (!list) return -1;
  char root[STORAGE_TEXT] = {};
  if (attach_storage(guid, root) < 0) return -1;
  TRACE("start checking DB version in backup device %s...\n", root);

  // Conversion check (where the index kind has a converter): a medium without
  // the marker is converted first, which needs it to be writable.
  const std::string marker = std::string(root) + "/convflg";
  if (rec_index_has_converter() && !plat_exists(marker.c_str())) {
    plat_file f(plat_fopen(marker.c_str(), "w"));
    if (!f) {
      TRACE("can not write to %s...\n", root);
      detach_storage(guid);
      return 0;
    }
    f.reset();
    plat_unlink(marker.c_str());
    if (plat_run({"DBconv", "+backup"}) != 0) TRACE("DBconv +backup failed on %s\n", root);
  }

  plat_dir dir(plat_opendir(root));
  if (!dir) return -1;
  bk_file_entry *head = nullptr, *tail = nullptr;
  int count = 0;
  while (struct dirent* e = ::readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;
    const std::string folder = std::string(root) + "/" + e->d_name;
    if (!is_folder(folder)) continue;
    bk_file_entry* chain = nullptr;
    const int n = parse_backup_dir(folder.c_str(), &chain);
    if (n > 0) {
      append(&head, &tail, chain);
      count += n;
    }
  }
  dir.reset();
  detach_storage(guid);
  *list = head;
  return count;
}

bool has_backup_files(const uint8_t* guid) {
  bk_file_entry* list = nullptr;
  const int n = get_bksearch_file_list(guid, &list);
  free_backup_file_list(list);
  return n > 0;
}

int search_backup_stream(const search_query* query, stream_pos* pos) {
  if (!query || !pos) return -1;
  char path[sizeof pos->path + 1] = {};
  std::memcpy(path, pos->path, sizeof pos->path);
  // At or after {time, 0}: a backup index keys the first I-frame of each
  // second {time, 0}, and a playback from that second begins with it.  The
  // file search takes what lies strictly after its key, so it is asked from
  // the last key of the second before.
  const uint32_t t = query->time;
  dbkey item;
  if (db_get_Iframe_file(0xFFFF, path, t > 0 ? t - 1 : 0, t > 0 ? kLastOrder : 0, FORWARD_IFRAME, 1, &item) < 1)
    return -1;
  pos->key.sec = item.sec;
  pos->key.usec = item.usec;
  pos->offset = dbkey_offset(item);
  return 0;
}
