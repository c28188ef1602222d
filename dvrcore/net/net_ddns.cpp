/*
 * Keeps the registered DDNS name pointing at the recorder's public address. A detached thread runs
 * ddns_pass every DDNS_PASS_PERIOD_S. Once the link is up, each pass either waits out a countdown
 * or calls the client of the configured site; request_ddns_update or a change of site drops the
 * countdown to 0, so the next pass tries at once. The maker's site is asked with a name built from
 * the MAC and a TCP exchange that reports the public address. The public sites compare their host
 * name's address with the public address from chk_update_need and update only when the two differ.
 * Every client is called through a table that tests may replace.
 */
#include "net_ddns.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main_sysstat.h"
#include "mid_util_trace.h"
#include "net_connect.h"
#include "net_ddns_pub.h"
#include "net_ddns_q9.h"
#include "net_ddns_testing.h"
#include "plat_clock.h"
#include "plat_net_client.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {

// Set by request_ddns_update (the link thread), cleared by the task.
std::atomic<int> s_update_request{0};
// Counts every request since start, for get_ddns_update_requests only; unlike the flag, it is
// never cleared.
std::atomic<int> s_requests{0};

std::atomic<int> s_task_threads{0};
std::atomic<bool> s_task_stop{false};
std::atomic<int> s_task_passes{0};

// Addresses of a name looked at when checking the maker's name.
constexpr int kMaxAddrs = 8;

// The real clients, in the order of ddns_client_table's members; s_clients points here unless
// net_ddns_set_clients has put in another table.
const ddns_client_table kRealClients = {
    update_secqyv_ddns,  // secqyv
    update_q9_ddns,      // q9
    get_peerip_dyndns,   // peerip
    update_dyndns,       // dyndns
    update_noipdns,      // noip
    update_changeipdns,  // changeip
};
std::atomic<const ddns_client_table*> s_clients{&kRealClients};

const ddns_client_table& clients() { return *s_clients.load(); }

void addr_text(uint32_t a, char* out) {
  std::snprintf(out, 16, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
}

// Only the first three bytes of the MAC are compared.
bool same_prefix(const uint8_t* mac, const uint8_t prefix[3]) { return std::memcmp(mac, prefix, 3) == 0; }

class ddns_sock {
 public:
  explicit ddns_sock(int fd) : fd_(fd) {}
  // Closes the descriptor on every return from update_secqyv_ddns; a negative one is not closed.
  ~ddns_sock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ddns_sock(const ddns_sock&) = delete;
  ddns_sock& operator=(const ddns_sock&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A setting text of the transfer section, NUL-terminated whatever the
// record holds.
struct conf_text {
  // The field is copied whole and a NUL is added after it, so a full field still ends; the
  // destructor wipes the copy, which holds the password in the wrappers.
  explicit conf_text(const char (&field)[CONF_DDNS_LEN]) {
    std::memcpy(text, field, CONF_DDNS_LEN);
    text[CONF_DDNS_LEN] = 0;
  }
  ~conf_text() { std::memset(text, 0, sizeof text); }
  char text[CONF_DDNS_LEN + 1];
};

using update_fn = int (*)(const char* host, const char* user, const char* passwd);

// The public services' wrappers are alike: update only when needed.
int update_site(const char* name_addr, const net_trans_conf* t, update_fn update) {
  // From chk_update_need, 0 means the name already points at the public address, which counts as a
  // success with no update; below 0 no public address was found, which is a failure; above 0 the
  // site is updated, and only DDNS_UPDATED counts.
  const int r = chk_update_need(name_addr);
  if (r == 0) return 1;
  if (r < 0) return 0;
  const conf_text host(t->host), user(t->user_name), passwd(t->user_passwd);
  return update(host.text, user.text, passwd.text) == DDNS_UPDATED ? 1 : 0;
}

// Sites 2-4: the host name's address, then the site's wrapper.
int attempt_public(int32_t site, ddns_task_state* st) {
  // name_addr is cleared first, so every -1 leaves it empty.
  std::memset(st->name_addr, 0, sizeof st->name_addr);
  const net_trans_conf& t = getconf_network_ptr()->m_trans;
  // An empty host, user or password gives -1, which ddns_pass treats as nothing to ask: no
  // countdown is set, and the next pass looks again.
  if (!t.host[0] || !t.user_name[0] || !t.user_passwd[0]) return -1;
  const conf_text host(t.host);
  uint32_t addr = 0;
  // Only the first address of the host name is used; a lookup error (a negative result) is traced,
  // and both an error and no address give -1.
  const int n = plat_resolve_ipv4(host.text, &addr, 1);
  if (n < 0) plat_herror("gethostbyname");
  if (n < 1) return -1;
  addr_text(addr, st->name_addr);
  switch (site) {
    case DDNS_SITE_DYNDNS:
      return update_dyndns_site(st->name_addr, &t);
    case DDNS_SITE_NOIP:
      return update_noip_site(st->name_addr, &t);
    // ddns_pass only sends sites 2 to 4 here, so the default branch is the changeip site.
    default:
      return update_changeip_site(st->name_addr, &t);
  }
}

}  // namespace

void request_ddns_update() {
  ++s_requests;
  s_update_request = 1;
}

void ddns_pass(ddns_task_state* st) {
  // While the link is down nothing changes, the countdown included.
  if (!is_network_up()) return;
  const int32_t site = getconf_network_ptr()->m_trans.ddns_site;
  // A new site drops the countdown, so it is tried on this pass.
  if (site != st->last_site) {
    st->last_site = site;
    st->countdown = 0;
  }
  if (site == DDNS_SITE_NONE) return;
  // The request is consumed only when a site is set; with DDNS_SITE_NONE it stays pending until a
  // site is chosen.
  if (s_update_request.exchange(0) != 0) st->countdown = 0;
  if (st->countdown > 0) {
    --st->countdown;
    return;
  }
  int result = 0;
  switch (site) {
    case DDNS_SITE_SECQYV:
      result = clients().secqyv(nullptr);
      if (getstat_oem_variant() == 1) clients().q9();  // its result does not count
      break;
    case DDNS_SITE_DYNDNS:
    case DDNS_SITE_NOIP:
    case DDNS_SITE_CHANGEIP:
      result = attempt_public(site, st);
      if (result < 0) return;  // nothing to ask about: the next pass looks again
      break;
    default:
      break;
  }
  // A nonzero result waits DDNS_PASSES_AFTER_SUCCESS passes; 0 leaves the countdown at 0, so a
  // failed update is tried again on the next pass.
  if (result != 0) st->countdown = DDNS_PASSES_AFTER_SUCCESS;
}

void ddns_update_task() {
  plat_set_thread_name("ddns");
  ddns_task_state st;
  while (!s_task_stop) {
    plat_sleep(DDNS_PASS_PERIOD_S);
    if (s_task_stop) break;
    ddns_pass(&st);
    ++s_task_passes;
  }
  --s_task_threads;
}

int ddns_start_task() {
  // The thread is counted before it starts, so net_ddns_stop also waits for a thread that has not
  // run yet; the count is undone when the start fails.
  ++s_task_threads;
  if (const int rc = plat_start_detached(ddns_update_task); rc != 0) {
    --s_task_threads;
    TRACE_ERR("the DDNS thread cannot start (%s)\n", std::strerror(rc));
    return -1;
  }
  return 0;
}

void make_secqyv_request(uint8_t req[SECQYV_REQUEST_SIZE], const uint8_t mac[6]) {
  // The letter is 'm' or 'p' when the MAC starts with the matching prefix, else 'n'; a MAC ending
  // 0a:1b:2c with no match gives "n0a1b2c." followed by the domain.
  const char letter = same_prefix(mac, SECQYV_PREFIX_M) ? 'm' : same_prefix(mac, SECQYV_PREFIX_P) ? 'p' : 'n';
  char name[SECQYV_REQUEST_SIZE + 1];
  std::memset(name, 0, sizeof name);
  // The buffer is zeroed and one byte longer than the request, so a short name is padded with NULs
  // and a long one is cut to SECQYV_REQUEST_SIZE bytes.
  std::snprintf(name, sizeof name, "%c%02x%02x%02x.%s", letter, mac[3], mac[4], mac[5], SECQYV_DDNS_DOMAIN);
  std::memcpy(req, name, SECQYV_REQUEST_SIZE);
}

int update_secqyv_ddns(char* addr) {
  if (addr) addr[0] = 0;
  uint8_t req[SECQYV_REQUEST_SIZE];
  make_secqyv_request(req, getconf_system_ptr()->mac);
  char name[SECQYV_REQUEST_SIZE + 1];
  std::memcpy(name, req, SECQYV_REQUEST_SIZE);
  name[SECQYV_REQUEST_SIZE] = 0;

  uint32_t addrs[kMaxAddrs];
  const int n = plat_resolve_ipv4(name, addrs, kMaxAddrs);
  if (n < 0) plat_herror("gethostbyname");
  // The request bytes double as the name to look up; when any of its addresses equals the link's
  // current address, nothing is sent to the server.
  const uint32_t current = get_current_ip();
  for (int i = 0; i < n; ++i)
    if (addrs[i] == current) {
      // The name already points here: that is the public address.
      if (addr) addr_text(current, addr);
      return 1;
    }

  uint32_t server = 0;
  const int found = plat_resolve_ipv4(SECQYV_DDNS_SERVER, &server, 1);
  if (found < 0) plat_herror("gethostbyname");
  if (found == 0) TRACE_FL("%s", "can't get ddns server ip by dns!!\n");
  // When the server name does not resolve, the built-in fallback address is used instead.
  if (found < 1) server = SECQYV_DDNS_FALLBACK;

  plat_connect_fail failed = plat_connect_fail::none;
  ddns_sock sock(plat_connect_tcp(server, SECQYV_DDNS_PORT, SECQYV_RECV_TIMEOUT_S, 0, &failed));
  // A descriptor below 1 counts as a failed connect and returns 0, except when plat_connect_tcp
  // reports its timeout set-up as failed, which returns -1.
  if (sock.get() < 1) {
    if (failed == plat_connect_fail::connect) std::perror("connect");
    if (failed != plat_connect_fail::timeout) return 0;
    TRACE_FL("setsockopt(ddns_sock, SO_RCVTIMEO)=%d(%d)\n", -1, errno);
    std::perror("setsockopt");
    return -1;
  }
  const ssize_t sent = ::send(sock.get(), req, sizeof req, MSG_NOSIGNAL);
  if (sent < 0) {
    TRACE_FL("send(ddns_sock)=%d(%d)\n", static_cast<int>(sent), errno);
    std::perror("send");
    return 0;
  }
  // A short send returns 0 without a retry.
  if (sent != static_cast<ssize_t>(sizeof req)) return 0;
  uint8_t r[SECQYV_ANSWER_SIZE];
  ssize_t got;
  do {
    // MSG_WAITALL asks for the whole answer; an interrupted recv is repeated, and any other count
    // is a failure.
    got = ::recv(sock.get(), r, sizeof r, MSG_WAITALL);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof r)) {
    TRACE_FL("recv(ddns_sock, 4)=%d\n", static_cast<int>(got));
    if (got < 0) std::perror("recv");
    return 0;
  }
  if (addr) std::snprintf(addr, 16, "%u.%u.%u.%u", r[3], r[2], r[1], r[0]);
  return 1;
}

int chk_update_need(const char* name_addr) {
  char pub[DDNS_ADDR_TEXT_SIZE] = {};
  // The public address comes from the peerip client, or, when that fails, from the maker's server;
  // the result is -1 when neither gives one.
  if (clients().peerip(pub) != 1) {
    char maker[16] = {};
    if (clients().secqyv(maker) != 1 || !maker[0]) return -1;
    std::memcpy(pub, maker, sizeof maker);
  }
  return std::abs(std::strcmp(name_addr, pub));
}

int update_dyndns_site(const char* name_addr, const net_trans_conf* t) {
  // The client is looked up in the table at each call, so a replaced table takes effect on the
  // next pass.
  return update_site(name_addr, t, clients().dyndns);
}

int update_noip_site(const char* name_addr, const net_trans_conf* t) {
  return update_site(name_addr, t, clients().noip);
}

int update_changeip_site(const char* name_addr, const net_trans_conf* t) {
  return update_site(name_addr, t, clients().changeip);
}

// A null table puts the real clients back.
void net_ddns_set_clients(const ddns_client_table* t) { s_clients = t ? t : &kRealClients; }

int get_ddns_update_requests() { return s_requests; }

int ddns_task_passes() { return s_task_passes; }

int net_ddns_stop() {
  s_task_stop = true;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (s_task_threads > 0 && std::chrono::steady_clock::now() < limit) plat_pause_ms(5);
  const bool ended = s_task_threads == 0;
  // The stop flag is lowered only once the thread has ended; a pending request is dropped either
  // way.
  if (ended) s_task_stop = false;
  s_update_request = 0;
  return ended ? 0 : -1;
}
