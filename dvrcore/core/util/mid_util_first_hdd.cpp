#include "mid_util_first_hdd.h"

#include <cstdio>
#include <cstring>

#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {
char s_first_hdd[9] = "";

// The one rule for a usable prefix: not "no_hdd" and a disk mount point.
bool prefix_usable(const char* p) { return std::strcmp(p, "no_hdd") != 0 && std::strncmp(p, "/mnt/hd", 7) == 0; }

int no_first_hdd() {
  std::snprintf(s_first_hdd, sizeof s_first_hdd, "no_hdd");
  return -1;
}
}  // namespace

int first_hdd_init() {
  const char* path = "/root/first_hdd";
  plat_file f(plat_fopen(path, "r"));
  if (!f) {
    std::printf("error fopen(%s)\n", path);
    return no_first_hdd();
  }
  char line[32];
  char* got = std::fgets(line, sizeof line, f.get());
  f.reset();
  if (!got) {
    std::printf("error fgets(%s)\n", path);
    return no_first_hdd();
  }
  // The newline goes first and the prefix must pass the same rule as
  // get_first_hdd before anything is created under it: a malformed file
  // means no first disk, never folders under the working directory.
  line[std::strcspn(line, "\r\n")] = '\0';
  line[8] = '\0';
  if (!prefix_usable(line)) {
    TRACE("first disk prefix \"%s\" refused\n", line);
    return no_first_hdd();
  }
  std::snprintf(s_first_hdd, sizeof s_first_hdd, "%.8s", line);
  std::printf("First HDD is %s\n", s_first_hdd);

  static const char* const kFolders[] = {"etc", "log", "cdbackup"};
  for (const char* name : kFolders) {
    char dir[32];
    std::snprintf(dir, sizeof dir, "%s1/%s", s_first_hdd, name);
    if (plat_exists(dir)) continue;
    plat_mkdir(dir, 0755);
    TRACE_FL("mkdir %s\n", dir);
  }

  // Logs that earlier versions kept beside the programs or the settings.
  struct old_log {
    const char* folder;
    const char* name;
  };
  static const old_log kOldLogs[] = {
      {"bin", "console.log"},        {"bin", "console.log_bk"},    {"bin", "network.log"}, {"bin", "bk_network.log"},
      {"etc", "system_log_qyv.db2"}, {"etc", "event_log_qyv.db2"}, {"etc", "key.log"},
  };
  for (const old_log& o : kOldLogs) {
    char from[64], to[64];
    std::snprintf(from, sizeof from, "%s1/%s/%s", s_first_hdd, o.folder, o.name);
    if (!plat_exists(from)) continue;
    std::snprintf(to, sizeof to, "%s1/log/%s", s_first_hdd, o.name);
    const int rc = plat_move(from, to);
    TRACE_FL("mv %s %s(%d)\n", from, to, rc);
  }
  return 0;
}

int get_first_hdd(char* out) {
  if (!prefix_usable(s_first_hdd)) {
    std::snprintf(out, 9, "/mnt/hda");
    TRACE("!!!!!!!!!!!!!!!!!!!!!!!!!!!! no hdd\n");
    return -1;
  }
  std::snprintf(out, 9, "%s", s_first_hdd);
  return 1;
}

const char* first_hdd_path(const char* name) {
  thread_local char path[512];
  char prefix[9];
  if (get_first_hdd(prefix) < 0) std::printf("there's no available HDD\n");
  std::snprintf(path, sizeof path, "%s1/%s", prefix, name);
  return path;
}
