// Factory settings: the passwords, PPPoE account and name server a recorder
// gets when its configuration is reset to the factory defaults.
//
// They are kept in one place, the file "/root/factory_settings.conf" of the
// board's flash ("KEY=value" lines, '#' starts a comment), so that an
// installer or the factory can give each recorder its own; a missing file or
// key takes the built-in value of the table in this unit.  Keys:
//   ADMIN_PASSWD, USER_PASSWD (users 1 to 5), NET_ADMIN_PASSWD,
//   NET_USER_PASSWD, ADSL_ID, ADSL_PASSWD, DNS_SERVER (a.b.c.d),
//   Q9_SEED_KEY, Q9_SEED_IV (32 hex digits each: the cipher key and
//   initialisation vector shared with Q9's DDNS service; never traced),
//   WEB_PASSWD_KEY (the 44 printable characters the web server's user file
//   is scrambled with; the web server program holds the same).
#pragma once

#include <cstdint>

#include "main_sysconf.h"

constexpr const char* FACTORY_SETTINGS_FILE = "/root/factory_settings.conf";
constexpr int FACTORY_Q9_SEED_SIZE = 16;
constexpr int FACTORY_WEB_KEY_LEN = 44;

struct factory_settings {
  char admin_passwd[CONF_PASSWD_LEN];
  char user_passwd[CONF_PASSWD_LEN];
  char net_admin_passwd[CONF_PASSWD_LEN];
  char net_user_passwd[CONF_PASSWD_LEN];
  char adsl_id[CONF_ADSL_LEN];
  char adsl_passwd[CONF_ADSL_LEN];
  int32_t dns[4];
  uint8_t q9_seed_key[FACTORY_Q9_SEED_SIZE];
  uint8_t q9_seed_iv[FACTORY_Q9_SEED_SIZE];
  char web_passwd_key[FACTORY_WEB_KEY_LEN + 1];
};

// Reads the factory settings (the file over the built-in table).  Texts are
// cut to their field's width and carry no control characters; a malformed
// DNS_SERVER, Q9_SEED_KEY, Q9_SEED_IV or WEB_PASSWD_KEY (not 44 printable
// characters without blanks) keeps the built-in value.  0.
int get_factory_settings(factory_settings* out);
