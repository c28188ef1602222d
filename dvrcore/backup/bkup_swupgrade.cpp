#include "bkup_swupgrade.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>

#include "plat_fs.h"

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name an outside program may be given: letters, digits and "._-()+".
bool package_name_safe(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p)
    if (!is_digit(*p) && !is_letter(*p) && !std::strchr("._-()+", *p)) return false;
  return true;
}

struct version {
  int major, minor, patch;
};

bool higher(const version& a, const version& b) {
  if (a.major != b.major) return a.major > b.major;
  if (a.minor != b.minor) return a.minor > b.minor;
  return a.patch > b.patch;
}

bool same(const version& a, const version& b) { return a.major == b.major && a.minor == b.minor && a.patch == b.patch; }
}  // namespace

int parse_version(const char* text, char key, int* major, int* minor, int* patch, char* letter, char* suffix) {
  int ma = 0, mi = 0, pa = 0;
  char le = 0;
  char su[UPGRADE_SUFFIX_MAX + 1] = {};
  auto unknown = [&]() {
    std::printf("Unknown Version Format\n");
    if (major) *major = 0;
    if (minor) *minor = 0;
    if (patch) *patch = 0;
    if (letter) *letter = 0;
    if (suffix) suffix[0] = '\0';
    return 1;
  };
  if (!text) return unknown();
  const char upper = static_cast<char>(key & ~0x20), lower = static_cast<char>(key | 0x20);
  const char* p = text;
  while (*p && *p != upper && *p != lower) ++p;
  if (!*p) return unknown();
  ++p;
  if (is_digit(*p)) ma = *p++ - '0';
  if (*p != '.') return unknown();
  ++p;
  if (!is_digit(*p)) return unknown();
  mi = *p++ - '0';
  if (*p == '.') ++p;
  if (is_digit(*p)) pa = *p++ - '0';
  if (is_letter(*p)) le = *p++;
  if (*p == '-' || *p == '_') {
    ++p;
    for (int i = 0; i < UPGRADE_SUFFIX_MAX && is_digit(*p); ++i) su[i] = *p++;
  } else {
    std::memset(su, '0', UPGRADE_SUFFIX_MAX);
  }
  if (major) *major = ma;
  if (minor) *minor = mi;
  if (patch) *patch = pa;
  if (letter) *letter = le;
  if (suffix) std::memcpy(suffix, su, sizeof su);
  return 0;
}

int scan_upgrade_packages(const char* folder, char* name) {
  plat_dir d(plat_opendir(folder));
  if (!d) return UPGRADE_CLASS_NONE;
  int cls = UPGRADE_CLASS_NONE;
  version best = {0, 0, 0};
  const size_t prefix_len = std::strlen(UPGRADE_PACKAGE_PREFIX);
  while (struct dirent* e = readdir(d.get())) {
    std::printf("scaned file = %s\n", e->d_name);
    if (std::strncmp(e->d_name, UPGRADE_PACKAGE_PREFIX, prefix_len) != 0 || !package_name_safe(e->d_name)) continue;
    version v = {0, 0, 0};
    parse_version(e->d_name, 'V', &v.major, &v.minor, &v.patch, nullptr, nullptr);
    if (higher(v, best) || (same(v, best) && cls == UPGRADE_CLASS_NONE)) {
      best = v;
      cls = UPGRADE_CLASS_PACKAGE;
      if (name) std::snprintf(name, 256, "%s", e->d_name);
    }
  }
  return cls;
}

// Not built yet: nothing is installed, so the recorder keeps running.
int swupgrade_from_upload() { return -1; }
