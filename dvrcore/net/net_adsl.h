// PPPoE set-up (called ADSL in the settings) through the outside pppd with
// its PPPoE plug-in, the pppd account files and the resolver file.
//
// pppd reads the account from its option and secrets files, where a line
// feed or a blank in the ID or password would add options of its own (some
// of them start programs), so the account reaches the files only when both
// texts are safe words (pppoe_account_valid in main_sysconf.h, the check the
// network apply functions make before they take an account).  The password
// files are readable by their owner only, and no password is ever printed or
// logged.
#pragma once

#include "main_sysconf.h"  // pppoe_account_valid

constexpr const char* NET_PAP_SECRETS = "/etc/ppp/pap-secrets";
constexpr const char* NET_CHAP_SECRETS = "/etc/ppp/chap-secrets";
constexpr const char* NET_PPPOE_OPTIONS = "/etc/ppp/options.pppoe";
constexpr const char* NET_RESOLV_CONF = "/etc/resolv.conf";
constexpr const char* NET_PPPOE_STATE_FILE = "/proc/net/pppoe";

// An attempt checks the session on this many passes before it gives up.
constexpr int NET_ADSL_MAX_CHECKS = 14;
// pppd's link test: an echo every 15 s, down after 4 missed answers.
constexpr int NET_PPPOE_ECHO_INTERVAL = 15;
constexpr int NET_PPPOE_ECHO_FAILURE = 4;

// One step of a PPPoE attempt, called once per watch pass: the first step
// starts pppd; each step checks the session; after NET_ADSL_MAX_CHECKS
// checks the attempt is given up (-1, msg_net_dyn_connection 0).  1 when the
// session is up and ppp0 has an address (stored with the peer as gateway),
// 0 while the attempt goes on.
int reconnect_adsl();
// "ppp-off", kills every pppd, ends the attempt and logs "disconnect_adsl".
void disconnect_adsl();
// 0 when /proc/net/pppoe lists a session under its heading line, else -1.
int pppoe_session_up();

// Writes the pppd files (pap-secrets, chap-secrets, options.pppoe; each
// replaced whole, mode 0600) for the account.  -1 and "invalid PPPoE account"
// in the network log, nothing written, when the ID or password is not a safe
// word; a file that cannot be opened is skipped.  0 otherwise.
[[nodiscard]] int write_pppoe_config(const char* id, const char* passwd);
// Writes /etc/resolv.conf from NET_DNS_00..03.  0, or -1 when it cannot be
// opened.
[[nodiscard]] int apply_dns_setting();
