// The dynamic-DNS service: one thread, ddns_update_task, wakes every 10 s of
// the board clock and, while the network is up, keeps the chosen service's
// name pointing at the recorder's public address.  NET_TRANS_DDNS_SITE
// chooses the service: 0 none, 1 the maker's own (the name made from the MAC
// address, no account; a Q9 build also registers with Q9's service,
// net_ddns_q9.h), 2 DynDNS, 3 No-IP, 4 ChangeIP (net_ddns_pub.h; host name,
// user name and password of the transfer settings).
//
// A successful update is repeated 60 passes (600 s) later; a failed one in
// the next pass.  A new site, or request_ddns_update (the link came back),
// brings the attempt to the next pass.
//
// The maker's service: a 48-byte request, the name "m|p|n" + the last three
// MAC bytes in hex + "." + the service's domain, NUL-padded, over TCP port
// 20003; the answer is the 4 bytes r0..r3 of the registered address
// r3.r2.r1.r0.  The protocol carries no credential: the service decides
// whom it believes.
#pragma once

#include <cstdint>

#include "main_sysconf.h"

// Sites of NET_TRANS_DDNS_SITE.
constexpr int32_t DDNS_SITE_NONE = 0;
constexpr int32_t DDNS_SITE_SECQYV = 1;
constexpr int32_t DDNS_SITE_DYNDNS = 2;
constexpr int32_t DDNS_SITE_NOIP = 3;
constexpr int32_t DDNS_SITE_CHANGEIP = 4;

constexpr int DDNS_PASS_PERIOD_S = 10;
// Passes skipped after a successful update (the next one comes 60 passes on).
constexpr int32_t DDNS_PASSES_AFTER_SUCCESS = 59;
constexpr int DDNS_NAME_ADDR_SIZE = 20;

// The maker's service.
constexpr const char* SECQYV_DDNS_DOMAIN = "secqyv-ddns.net";
constexpr const char* SECQYV_DDNS_SERVER = "server.secqyv-ddns.net";
constexpr uint32_t SECQYV_DDNS_FALLBACK = 0xCB007114;  // 203.0.113.20
constexpr int SECQYV_DDNS_PORT = 20003;
constexpr int SECQYV_RECV_TIMEOUT_S = 30;
constexpr int SECQYV_REQUEST_SIZE = 48;
constexpr int SECQYV_ANSWER_SIZE = 4;
// Vendor prefixes (the MAC address's first three bytes) that name the
// recorder "m..." and "p..."; every other prefix gives "n...".
constexpr uint8_t SECQYV_PREFIX_M[3] = {0x00, 0x1A, 0x07};
constexpr uint8_t SECQYV_PREFIX_P[3] = {0x00, 0x1E, 0x23};

// Asks the task to publish the address again in its next pass.
void request_ddns_update();
// The thread's body; runs for the life of the program.
void ddns_update_task();
// Starts the thread (once, at network start-up).  0, or -1 when it cannot
// start (traced).
int ddns_start_task();

// The maker's 48-byte request for `mac`.
void make_secqyv_request(uint8_t req[SECQYV_REQUEST_SIZE], const uint8_t mac[6]);
// One exchange with the maker's service.  `addr` (16 bytes or null) gets the
// registered address as dotted text.  1 when the name already resolves to
// the current address (`addr` then gets that address) or the service
// answered; 0 when connecting, sending or receiving failed; -1 when the
// receive time-out cannot be set.
int update_secqyv_ddns(char* addr);
// Compares the address the chosen host name resolves to (`name_addr`,
// dotted) with the public address: 0 equal, above 0 different, -1 when the
// public address cannot be found.
int chk_update_need(const char* name_addr);
// One public service's update when `name_addr` is not the public address:
// 1 when the name is up to date afterwards, else 0.
int update_dyndns_site(const char* name_addr, const net_trans_conf* t);
int update_noip_site(const char* name_addr, const net_trans_conf* t);
int update_changeip_site(const char* name_addr, const net_trans_conf* t);
