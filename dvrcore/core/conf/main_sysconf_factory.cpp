#include "main_sysconf_factory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat_fs.h"

namespace {

// Built-in factory values, used where the settings file says nothing.
struct factory_entry {
  const char* key;
  const char* value;
};
const factory_entry k_builtin[] = {
    {"ADMIN_PASSWD", "7085"}, {"USER_PASSWD", "7085"},     {"NET_ADMIN_PASSWD", "7085"}, {"NET_USER_PASSWD", "7085"},
    {"ADSL_ID", "ID"},        {"ADSL_PASSWD", "quillmot"}, {"DNS_SERVER", "8.8.8.8"},
};

// a.b.c.d with every part 0 to 255 and nothing else on the line.
bool parse_address(const char* text, int32_t out[4]) {
  int32_t v[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    long n = std::strtol(p, &end, 10);
    if (n < 0 || n > 255 || end - p > 3) return false;
    v[i] = static_cast<int32_t>(n);
    p = end;
    if (i < 3) {
      if (*p != '.') return false;
      ++p;
    }
  }
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (*p) return false;
  std::memcpy(out, v, sizeof v);
  return true;
}

void apply(factory_settings* s, const char* key, const char* value) {
  if (!std::strcmp(key, "ADMIN_PASSWD"))
    conf_set_text(s->admin_passwd, value);
  else if (!std::strcmp(key, "USER_PASSWD"))
    conf_set_text(s->user_passwd, value);
  else if (!std::strcmp(key, "NET_ADMIN_PASSWD"))
    conf_set_text(s->net_admin_passwd, value);
  else if (!std::strcmp(key, "NET_USER_PASSWD"))
    conf_set_text(s->net_user_passwd, value);
  else if (!std::strcmp(key, "ADSL_ID"))
    conf_set_text(s->adsl_id, value);
  else if (!std::strcmp(key, "ADSL_PASSWD"))
    conf_set_text(s->adsl_passwd, value);
  else if (!std::strcmp(key, "DNS_SERVER")) {
    if (!parse_address(value, s->dns))
      std::fprintf(stderr, "%s : DNS_SERVER is not an address\n", FACTORY_SETTINGS_FILE);
  }
}

}  // namespace

int get_factory_settings(factory_settings* out) {
  std::memset(out, 0, sizeof *out);
  for (const factory_entry& e : k_builtin) apply(out, e.key, e.value);
  plat_file f(plat_fopen(FACTORY_SETTINGS_FILE, "r"));
  if (!f) return 0;
  char line[256];
  while (std::fgets(line, sizeof line, f.get())) {
    line[std::strcspn(line, "\r\n")] = 0;
    if (line[0] == '#' || line[0] == 0) continue;
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    apply(out, line, eq + 1);
  }
  return 0;
}
