#include "mid_util_first_hdd.h"

#include <cstdio>
#include <cstring>

#include "plat_fs.h"

int get_first_hdd(char* out) {
  char line[32] = {};
  FILE* f = plat_fopen("/root/first_hdd", "r");
  if (f) {
    if (!std::fgets(line, sizeof line, f)) line[0] = 0;
    std::fclose(f);
  }
  line[8] = 0;
  line[std::strcspn(line, "\n")] = 0;
  if (std::strncmp(line, "/mnt/hd", 7) != 0) {
    std::strcpy(out, "/mnt/hda");
    return -1;
  }
  std::strcpy(out, line);
  return 1;
}
