// Factory settings: the passwords, PPPoE account and name server a recorder
// gets when its configuration is reset to the factory defaults.
//
// They are kept in one place, the file "/root/factory_settings.conf" of the
// board's flash ("KEY=value" lines, '#' starts a comment), so that an
// installer or the factory can give each recorder its own; a missing file or
// key takes the built-in value of the table in this unit.  Keys:
//   ADMIN_PASSWD, USER_PASSWD (users 1 to 5), NET_ADMIN_PASSWD,
//   NET_USER_PASSWD, ADSL_ID, ADSL_PASSWD, DNS_SERVER (a.b.c.d).
#pragma once

#include <cstdint>

#include "main_sysconf.h"

constexpr const char* FACTORY_SETTINGS_FILE = "/root/factory_settings.conf";

struct factory_settings {
  char admin_passwd[CONF_PASSWD_LEN];
  char user_passwd[CONF_PASSWD_LEN];
  char net_admin_passwd[CONF_PASSWD_LEN];
  char net_user_passwd[CONF_PASSWD_LEN];
  char adsl_id[CONF_ADSL_LEN];
  char adsl_passwd[CONF_ADSL_LEN];
  int32_t dns[4];
};

// Reads the factory settings (the file over the built-in table).  Texts are
// cut to their field's width and carry no control characters; a malformed
// DNS_SERVER keeps the built-in address.  0.
int get_factory_settings(factory_settings* out);
