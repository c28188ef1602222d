/*
 * Builds the factory record. It clears the record, then walks the field table from conf_fields:
 * number fields get their defaults, camera titles get "CAM nn", and texts flagged as factory items
 * get values from get_factory_settings. After the table, every motion area is filled with a
 * repeating byte pattern. load_default_sysconf takes the configuration mutex only when filling the
 * live record. Once the record is filled, it deletes the .dat files in the first disk's etc
 * folder.
 */
#include "main_sysconf_default.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "main_sysconf_factory.h"
#include "main_sysconf_fields.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"

namespace {

const char* factory_text(const factory_settings& fs, conf_factory_item item) {
  switch (item) {
    case FAC_ADMIN_PASSWD:
      return fs.admin_passwd;
    case FAC_USER_PASSWD:
      return fs.user_passwd;
    case FAC_NET_ADMIN_PASSWD:
      return fs.net_admin_passwd;
    case FAC_NET_USER_PASSWD:
      return fs.net_user_passwd;
    case FAC_ADSL_ID:
      return fs.adsl_id;
    case FAC_ADSL_PASSWD:
      return fs.adsl_passwd;
    default:
      return "";
  }
}

void fill_defaults(sysconf_record* rec) {
  // Clearing first leaves every reserved byte, and every text without a default flag, at zero.
  std::memset(static_cast<void*>(rec), 0, sizeof *rec);
  factory_settings fs;
  get_factory_settings(&fs);

  size_t n = 0;
  const conf_field* rows = conf_fields(&n);
  for (size_t r = 0; r < n; ++r) {
    const conf_field& f = rows[r];
    // Each row covers count entries times subs slots. Non-text kinds go through conf_put_word with
    // the table's default.
    for (int e = 0; e < f.count; ++e)
      for (int s = 0; s < f.subs; ++s) {
        if (f.kind != CONF_TEXT) {
          conf_put_word(rec, f, e, s, conf_field_default(f, e, s));
          continue;
        }
        char* p = reinterpret_cast<char*>(conf_field_ptr(rec, f, e, s));
        if (f.flags & CF_DEF_TITLE) {
          char title[CONF_TITLE_LEN];
          // e is the entry index, so camera 0 gets "CAM 01" and camera 15 gets "CAM 16".
          std::snprintf(title, sizeof title, "CAM %02d", e + 1);
          conf_set_text(p, f.width, title);
        } else if (f.flags & CF_FACTORY) {
          conf_set_text(p, f.width, factory_text(fs, f.fac));
        }
      }
  }

  // Motion areas: the grid the microcontroller takes for "whole picture".
  static const uint8_t kArea[4] = {0xF8, 0xFF, 0xFE, 0x3F};
  // Byte j of each area takes kArea[j % 4], so the four bytes repeat 20 times across the 80.
  for (auto& cam : rec->m_event.m_event_motion.cams)
    for (int j = 0; j < CONF_MOTION_AREA; ++j) cam.area[j] = kArea[j % 4];
}

// Removes the binary configuration files ("*.dat") of the first disk's etc
// folder; the text form stays.
void remove_binary_copies(const char* prefix) {
  std::string dir = std::string(prefix) + "1/etc";
  plat_dir d(plat_opendir(dir.c_str()));
  if (!d) return;
  while (struct dirent* e = ::readdir(d.get())) {
    size_t len = std::strlen(e->d_name);
    // Skips names starting with '.', names shorter than 4 characters, and names not ending in
    // ".dat". For example, "a.dat" is removed, while ".dat" and "x.da" are not.
    if (e->d_name[0] == '.' || len < 4 || std::strcmp(e->d_name + len - 4, ".dat") != 0) continue;
    plat_unlink((dir + "/" + e->d_name).c_str());
  }
}

}  // namespace

void load_default_sysconf(sysconf_record* rec) {
  // Only the live record needs the mutex; a separate buffer is filled unlocked. The lock is
  // released before the disk is scanned.
  if (rec == getconf_ptr()) {
    std::fprintf(stderr, "Load Default System Configuration !!!\n");
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    fill_defaults(rec);
  } else {
    fill_defaults(rec);
  }
  char prefix[16] = {};
  // With no disk, the filled record still stands and only the file removal is skipped.
  if (get_first_hdd(prefix) < 0) {
    std::fprintf(stderr, "[%s]no hdd\n", __func__);
    return;
  }
  remove_binary_copies(prefix);
}
