/*
 * Produces factory_settings by passing key/value pairs through apply, first from the built-in
 * table and then from each KEY=VALUE line of FACTORY_SETTINGS_FILE. A file line therefore
 * overrides a built-in value, and a later line overrides an earlier one. Password and ADSL texts
 * go through conf_set_text. The DNS address and the two seed values are parsed, and the web key is
 * checked for its exact length. A value that fails its check leaves the previous value in place
 * and prints a complaint that names only the key. Unknown keys are ignored, and a missing file
 * still returns 0 with the built-ins applied.
 */
#include "main_sysconf_factory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat_fs.h"

namespace {

// Built-in factory values, used where the settings file says nothing.
struct factory_entry {
  // apply matches this key with an exact strcmp.
  const char* key;
  const char* value;
};
const factory_entry kBuiltin[] = {
    {"ADMIN_PASSWD", "7085"},
    {"USER_PASSWD", "7085"},
    {"NET_ADMIN_PASSWD", "7085"},
    {"NET_USER_PASSWD", "7085"},
    {"ADSL_ID", "ID"},
    {"ADSL_PASSWD", "quillmot"},
    {"DNS_SERVER", "8.8.8.8"},
    {"Q9_SEED_KEY", "3A915C07E428B66D10F38E45A279CB1D"},
    {"Q9_SEED_IV", "6E04D9528B37F01CA5632EC8940F7BB1"},
    {"WEB_PASSWD_KEY", "Vq6Xy5Jy9Ns4Sp5Hg3Vp1Wn1Cw9Sm8Gx2Fv1Hb6Xx7Dh"},
};

// Exactly 2 * n hex digits (surrounding blanks allowed) into n bytes.
bool parse_hex(const char* text, uint8_t* out, int n) {
  while (*text == ' ' || *text == '\t') ++text;
  // Digits are decoded into a local buffer, so out is written only once the whole text has passed.
  uint8_t v[FACTORY_Q9_SEED_SIZE];
  if (n > FACTORY_Q9_SEED_SIZE) return false;
  for (int i = 0; i < 2 * n; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // The first digit of each pair becomes the high nibble: "c4" gives 0xC4.
    v[i / 2] = static_cast<uint8_t>(i % 2 ? v[i / 2] << 4 | d : d);
  }
  // After the 2n digits, only blanks, CR or LF may follow, so 2n + 1 digits is rejected.
  for (const char* p = text + 2 * n; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  std::memcpy(out, v, static_cast<size_t>(n));
  return true;
}

// a.b.c.d with every part 0 to 255 and nothing else on the line.
bool parse_address(const char* text, int32_t out[4]) {
  int32_t v[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    // Requiring a digit first keeps strtol from accepting a sign or leading blanks. The next check
    // rejects "256" by value and "0001" for having more than three digits.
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

// The web password key: exactly 44 printable characters, no blank.
bool web_key_valid(const char* text) {
  int n = 0;
  // Fails as soon as a character lies outside '!' to '~', or a 45th character appears.
  for (; text[n]; ++n)
    if (text[n] <= ' ' || text[n] > '~' || n >= FACTORY_WEB_KEY_LEN) return false;
  return n == FACTORY_WEB_KEY_LEN;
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
    // On failure, s->dns keeps its earlier value, either the built-in or an earlier line.
    if (!parse_address(value, s->dns))
      std::fprintf(stderr, "%s : DNS_SERVER is not an address\n", FACTORY_SETTINGS_FILE);
  } else if (!std::strcmp(key, "Q9_SEED_KEY") || !std::strcmp(key, "Q9_SEED_IV")) {
    // The value is a secret: the complaint names the key only.
    uint8_t* out = !std::strcmp(key, "Q9_SEED_KEY") ? s->q9_seed_key : s->q9_seed_iv;
    if (!parse_hex(value, out, FACTORY_Q9_SEED_SIZE))
      std::fprintf(stderr, "%s : %s is not %d hex digits\n", FACTORY_SETTINGS_FILE, key, 2 * FACTORY_Q9_SEED_SIZE);
  } else if (!std::strcmp(key, "WEB_PASSWD_KEY")) {
    // A secret as well: only the key is named.
    if (!web_key_valid(value))
      std::fprintf(stderr, "%s : %s is not %d printable characters\n", FACTORY_SETTINGS_FILE, key, FACTORY_WEB_KEY_LEN);
    else
      std::memcpy(s->web_passwd_key, value, FACTORY_WEB_KEY_LEN + 1);
  }
}

}  // namespace

int get_factory_settings(factory_settings* out) {
  // Zeroing first leaves any field with no entry anywhere at zero.
  std::memset(out, 0, sizeof *out);
  for (const factory_entry& e : kBuiltin) apply(out, e.key, e.value);
  plat_file f(plat_fopen(FACTORY_SETTINGS_FILE, "r"));
  if (!f) return 0;
  char line[256];
  while (std::fgets(line, sizeof line, f.get())) {
    // Cuts the line at its first CR or LF.
    line[std::strcspn(line, "\r\n")] = 0;
    // Only a '#' in the first column marks a comment.
    if (line[0] == '#' || line[0] == 0) continue;
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    // The key is everything before the first '=' and is compared exactly, so "ADMIN_PASSWD =x"
    // matches nothing. The value keeps any blanks after the '='.
    apply(out, line, eq + 1);
  }
  return 0;
}
