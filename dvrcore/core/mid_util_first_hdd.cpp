/*
 * Keeps the first disk's mount prefix in a 9-byte buffer. first_hdd_init reads it once from
 * /root/first_hdd, checks it and creates the folders etc, log and cdbackup under partition 1.
 * get_first_hdd then hands out a copy, or "/mnt/hda" when no disk was found.
 */
#include "mid_util_first_hdd.h"

#include <cstdio>
#include <cstring>

#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {
char s_first_hdd[9] = "";

// An empty prefix, as before first_hdd_init ran, fails the /mnt/hd test and counts as no disk.
bool prefix_usable(const char* p) {
  return std::strcmp(p, "no_hdd") != 0 && std::strncmp(p, "/mnt/hd", 7) == 0;
}
}  // namespace

int first_hdd_init() {
  const char* path = "/root/first_hdd";
  FILE* f = plat_fopen(path, "r");
  if (!f) {
    std::printf("error fopen(%s)\n", path);
    std::snprintf(s_first_hdd, sizeof s_first_hdd, "no_hdd");
    return -1;
  }
  char line[32];
  char* got = std::fgets(line, sizeof line, f);
  std::fclose(f);
  if (!got) {
    std::printf("error fgets(%s)\n", path);
    std::snprintf(s_first_hdd, sizeof s_first_hdd, "no_hdd");
    return -1;
  }
  line[std::strcspn(line, "\r\n")] = '\0';
  // Keeps at most 8 characters, the room s_first_hdd has beside its terminator. For "/mnt/hda"
  // this is already the terminator.
  line[8] = '\0';
  if (!prefix_usable(line)) {
    std::snprintf(s_first_hdd, sizeof s_first_hdd, "no_hdd");
    return -1;
  }
  std::snprintf(s_first_hdd, sizeof s_first_hdd, "%.8s", line);
  std::printf("First HDD is %s\n", s_first_hdd);
  static const char* const kFolders[] = {"etc", "log", "cdbackup"};
  for (const char* name : kFolders) {
    char path[32];
    std::snprintf(path, sizeof path, "%s1/%s", s_first_hdd, name);
    if (plat_exists(path)) continue;
    plat_mkdir(path, 0755);
    TRACE_FL("mkdir %s\n", path);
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
