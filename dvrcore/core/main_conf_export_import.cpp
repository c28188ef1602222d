#include "main_conf_export_import.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main_sysconf_file.h"
#include "main_sysconf_text.h"
#include "mid_storage_main.h"
#include "mid_storage_mount.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {

// Serialises every operation of the unit and guards the kept state below.
std::recursive_mutex s_lock;

// The last device search, the id and mount point of the stick found last, and
// the number of export files of the last listing.
s_device_info s_table[MAX_STORAGE_DEVICE];
uint32_t s_guid[3];
char s_mount_point[STORAGE_TEXT];
int s_file_count;

constexpr size_t kLineMax = 1024;    // header lines read, with their end
constexpr size_t kCopyBlock = 1024;  // the body is copied in such blocks

bool is_usb_memory(const s_device_info& d) {
  return d.bus == STORAGE_BUS_USB && d.device_class == DEVICE_CLASS_DISK &&
         (d.file_system[0] == STORAGE_FS_FAT16 || d.file_system[0] == STORAGE_FS_FAT32) && d.free_size_in_mega[0] > 0;
}

int find_usb_memory_locked() {
  search_device_info(s_table);
  int count = 0;
  for (const s_device_info& d : s_table) {
    if (!is_usb_memory(d)) continue;
    std::memcpy(s_guid, d.guid, sizeof s_guid);
    std::printf("3[export/import] found %s\n", d.model);
    ++count;
  }
  std::fflush(stdout);
  return count;
}

// The one stick must be there.
bool one_stick() {
  int n = find_usb_memory_locked();
  if (n == 1) return true;
  std::fprintf(stderr, "[export/import] memory storage %d\n", n);
  return false;
}

// The kept stick, mounted for one operation: unmounted when the holder ends,
// on every path.  A mount that failed half-way is undone at once.
class stick_mount {
 public:
  stick_mount() {
    s_device_info rec{};
    int rc = mount_device(s_guid, &rec);
    if (rc < 0 || rec.mount_point[0][0] == '\0') {
      std::fprintf(stderr, "[export/import] Error mount !!\n");
      umount_device(s_guid);
      return;
    }
    std::memcpy(s_mount_point, rec.mount_point[0], sizeof s_mount_point);
    s_mount_point[sizeof s_mount_point - 1] = '\0';
    mounted_ = true;
  }
  ~stick_mount() { unmount(); }
  stick_mount(const stick_mount&) = delete;
  stick_mount& operator=(const stick_mount&) = delete;

  bool ok() const { return mounted_; }
  void unmount() {
    if (!mounted_) return;
    mounted_ = false;
    if (umount_device(s_guid) != 0) std::fprintf(stderr, "[export/import] %s stays mounted\n", s_mount_point);
  }

 private:
  bool mounted_ = false;
};

// "<mount point>/" + "/738x": the double slash is the folder text's own.
std::string export_folder() { return std::string(s_mount_point) + "/" + CONF_EXPORT_FOLDER; }

// A path as the traces print it: once, without the doubled slash that the
// export folder's own slash makes after the mount point.
std::string shown_path(std::string path) {
  for (size_t at; (at = path.find("//")) != std::string::npos;) path.erase(at, 1);
  return path;
}

bool refuse_name(const char* name) {
  if (conf_export_name_ok(name)) return false;
  std::fprintf(stderr, "[export/import] file name refused\n");
  return true;
}

// The export files of the stick's folder, in name order.  A missing folder
// holds none; -1 when the folder cannot be read.
int list_folder(std::vector<std::string>* names) {
  std::string folder = export_folder();
  plat_dir d(plat_opendir(folder.c_str()));
  if (!d) {
    if (errno == ENOENT) return 0;
    std::fprintf(stderr, "[export/import] %s pipe open error\n", folder.c_str());
    std::perror("export/import");
    return -1;
  }
  while (struct dirent* e = ::readdir(d.get())) {
    // Names with a control character, a slash or ".." are never offered.
    if (conf_export_name_listed(e->d_name)) names->emplace_back(e->d_name);
  }
  d.reset();
  std::sort(names->begin(), names->end());
  return 0;
}

// The listed name as the screen shows it: up to three characters after its
// first dot.
std::string listed_name(std::string line) {
  size_t nl = line.find('\n');
  if (nl != std::string::npos) line.erase(nl);
  size_t dot = line.find('.');
  if (dot == std::string::npos)
    TRACE_ERR(" not found [.]%c", '\n');
  else if (line.size() > dot + 4)
    line.erase(dot + 4);
  return line;
}

// The header of an export file: the version line, then a model line that
// names this model family or is no model line at all (then it is dropped).
bool header_ok(FILE* src) {
  char line[kLineMax];
  if (!std::fgets(line, sizeof line, src)) return false;
  const char* v = std::strstr(line, CONF_EXPORT_VERSION_KEY);
  if (!v || std::strncmp(v + std::strlen(CONF_EXPORT_VERSION_KEY), CONF_EXPORT_VERSION,
                         std::strlen(CONF_EXPORT_VERSION)) != 0)
    return false;
  if (!std::fgets(line, sizeof line, src)) return true;
  const char* m = std::strstr(line, CONF_EXPORT_MODEL_KEY);
  return !m || std::strncmp(m + std::strlen(CONF_EXPORT_MODEL_KEY), DVR_MODEL_FAMILY, 8) == 0;
}

// Copies the rest of `src` into a new file at `path` (mode 0600: the lines
// hold passwords), flushed.  0 or -1 (nothing left behind).
int copy_body(FILE* src, const std::string& path) {
  plat_unlink(path.c_str());
  plat_fd fd(plat_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
  if (!fd.ok()) return -1;
  plat_scope_exit remove_part([&path] { plat_unlink(path.c_str()); });
  char buf[kCopyBlock];
  bool ok = true;
  for (size_t n; ok && (n = std::fread(buf, 1, sizeof buf, src)) > 0;)
    for (size_t done = 0; ok && done < n;) {
      ssize_t w = plat_write(fd.get(), buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += static_cast<size_t>(w);
    }
  if (!ok || std::ferror(src) || plat_fsync(fd.get()) != 0) return -1;
  remove_part.dismiss();
  return 0;
}

int import_locked(const char* name, int skip_network, int from_usb) {
  std::string path = name;
  std::unique_ptr<stick_mount> stick;
  if (from_usb) {
    if (refuse_name(name) || !one_stick()) return -1;
    stick = std::make_unique<stick_mount>();
    if (!stick->ok()) return -1;
    path = export_folder() + "/" + name;
    std::fprintf(stderr, "[export/import] %s is mount point\n", path.c_str());
  }
  plat_file src(plat_fopen(path.c_str(), "r"));
  if (!src) {
    std::fprintf(stderr, "[import_config] %s open Error\n", path.c_str());
    return -1;
  }
  char prefix[16] = {};
  if (get_first_hdd(prefix) < 0) {
    std::fprintf(stderr, "[%s]no hdd\n", "import_config");
    return -2;
  }
  const std::string text = std::string(prefix) + "1/etc/dvr_conf.txt";
  if (plat_exists(text.c_str()) && plat_copy_file(text.c_str(), (text + ".old").c_str()) != 0)
    std::fprintf(stderr, "[import] %s.old not written\n", text.c_str());

  if (!header_ok(src.get())) {
    std::fprintf(stderr, "[import] %s is not export file for dvr_config\n", shown_path(path).c_str());
    return -1;
  }
  // The new lines are read into the record from their own file before they
  // replace dvr_conf.txt, so a save running meanwhile cannot put the old
  // lines back under the new record.
  const std::string incoming = text + ".import";
  if (copy_body(src.get(), incoming) != 0) {
    std::fprintf(stderr, "[import_config] %s open Error\n", text.c_str());
    return -1;
  }
  src.reset();
  if (stick) stick->unmount();
  {
    plat_scope_exit remove_incoming([&incoming] { plat_unlink(incoming.c_str()); });
    if (load_text_config_from(incoming.c_str(), skip_network) < 0) {
      std::fprintf(stderr, "[import_config] %s not read\n", incoming.c_str());
      return -1;
    }
    if (plat_rename(incoming.c_str(), text.c_str()) == 0) remove_incoming.dismiss();
  }
  // The record holds the import now; a save that fails leaves the stored
  // copies behind it, which the caller must hear of.
  if (save_sysconf() != 0) {
    std::fprintf(stderr, "[import_config] the imported settings were not saved\n");
    return -1;
  }
  return 0;
}

int export_locked(const char* name, int skip_network, int overwrite, int to_usb) {
  std::string path = name;
  std::unique_ptr<stick_mount> stick;
  if (to_usb) {
    if (refuse_name(name) || !one_stick()) return -1;
    stick = std::make_unique<stick_mount>();
    if (!stick->ok()) return -1;
    path = export_folder() + "/" + name + ".dat";
    std::fprintf(stderr, "[export/import] %s is mount point\n", path.c_str());
    if (!overwrite) {
      if (plat_file f{plat_fopen(path.c_str(), "r")}) {
        std::fprintf(stderr, "[export/import] %s is exist !!..\n", path.c_str());
        return -2;
      }
    }
    plat_mkdirs(export_folder().c_str(), 0755);
  } else if (!overwrite && plat_exists(path.c_str())) {
    return -2;
  }
  char header[64];
  std::snprintf(header, sizeof header, "%s%s\n%s%s\n", CONF_EXPORT_VERSION_KEY, CONF_EXPORT_VERSION,
                CONF_EXPORT_MODEL_KEY, DVR_MODEL_FAMILY);
  // A stick is carried around: the passwords stay on the recorder (an import
  // keeps the recorder's own value of every key its file lacks).
  return save_text_config(path.c_str(), header, skip_network, to_usb ? 1 : 0) == 0 ? 0 : -1;
}

}  // namespace

int conf_export_name_ok(const char* name) {
  if (!name || !*name || std::strstr(name, "..")) return 0;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '/' || c < 0x20 || c == 0x7F) return 0;
  }
  return 1;
}

int conf_export_name_listed(const char* name) {
  if (!conf_export_name_ok(name)) return 0;
  const size_t n = strnlen(name, CONF_EXPORT_NAME_SLOT);
  const size_t ext = std::strlen(CONF_EXPORT_SUFFIX);
  // The listing shows a name up to three characters after its first dot:
  // only the suffix's dot keeps it whole.
  return n < CONF_EXPORT_NAME_SLOT && n > ext && std::strcmp(name + n - ext, CONF_EXPORT_SUFFIX) == 0 &&
                 std::strchr(name, '.') == name + n - ext
             ? 1
             : 0;
}

int find_usb_memory() {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  return find_usb_memory_locked();
}

int export_config(const char* name, int skip_network, int overwrite, int to_usb) {
  if (!name) {
    std::fprintf(stderr, "[import_config] pFileName is NULL\n");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> g(s_lock);
  return export_locked(name, skip_network, overwrite, to_usb);
}

int import_config(const char* name, int skip_network, int from_usb) {
  if (!name) {
    std::fprintf(stderr, "[import_config] pFileName is NULL\n");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> g(s_lock);
  return import_locked(name, skip_network, from_usb);
}

int list_export_files() {
  std::lock_guard<std::recursive_mutex> g(s_lock);
  s_file_count = 0;
  if (!one_stick()) return -1;
  stick_mount stick;
  if (!stick.ok()) return -1;
  std::vector<std::string> names;
  list_folder(&names);
  s_file_count = static_cast<int>(std::min<size_t>(names.size(), CONF_EXPORT_MAX_FILES));
  return s_file_count;
}

int get_import_file_name(char* names) {
  if (!names) return -1;
  std::lock_guard<std::recursive_mutex> g(s_lock);
  if (s_file_count == 0) {
    std::fprintf(stderr, "[import] there is no file to import\n");
    return -1;
  }
  stick_mount stick;  // the stick of the last search, not searched again
  if (!stick.ok()) return -1;
  std::vector<std::string> listed;
  if (list_folder(&listed) != 0) return -1;
  for (int i = 0; i < s_file_count && i < static_cast<int>(listed.size()); ++i) {
    std::string shown = listed_name(listed[i]);
    char* slot = names + CONF_EXPORT_NAME_SLOT * i;
    std::memset(slot, 0, CONF_EXPORT_NAME_SLOT);
    std::memcpy(slot, shown.data(), std::min<size_t>(shown.size(), CONF_EXPORT_NAME_SLOT - 1));
  }
  return 0;
}
