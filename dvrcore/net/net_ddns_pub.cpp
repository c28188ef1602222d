/*
 * Sends one HTTP update to a public DDNS service, or one address check, and maps the answer onto a
 * ddns_pub_result. Each update checks the settings, connects with get_connection, builds the
 * request in a fixed buffer through put, put_query and put_common, runs exchange, then hands the
 * answer to that service's parser. Request and credential buffers are zeroed after the exchange,
 * and ddns_sock closes the connection on every return.
 */
#include "net_ddns_pub.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_net_client.h"

const dyndns_return_code dyndns_return_codes[DYNDNS_RETURN_CODE_COUNT] = {
    {"badauth", "Bad authorization (username or password).", 1, DDNS_BADAUTH},
    {"badsys", "The system parameter given was not valid.", 1, DDNS_FAILED},
    {"badagent", "The useragent your client sent has been blocked at the access level.", 1, DDNS_FAILED},
    {"good", "Update good and successful, IP updated.", 0, DDNS_UPDATED},
    {"nochg", "No changes, update considered abusive.", 0, DDNS_NOCHG},
    {"notfqdn", "A Fully-Qualified Domain Name was not provided.", 1, DDNS_FAILED},
    {"nohost", "The hostname specified does not exist.", 1, DDNS_FAILED},
    {"!donator", "The offline setting was set, when the user is not a donator.", 1, DDNS_FAILED},
    {"!yours", "The hostname specified exists, but not under the username currently being used.", 1, DDNS_FAILED},
    {"!active", "The hostname specified is in a Custom DNS domain which has not yet been activated.", 1, DDNS_FAILED},
    {"abuse", "The hostname specified is blocked for abuse", 1, DDNS_BLOCKED},
    {"notfqdn", "No hosts are given.", 1, DDNS_FAILED},
    {"numhost", "Too many or too few hosts found.", 1, DDNS_FAILED},
    {"dnserr", "DNS error encountered.", 1, DDNS_FAILED},
};

namespace {

constexpr const char* kOk11 = "HTTP/1.1 200 OK";
constexpr const char* kOk10 = "HTTP/1.0 200 OK";
// ChangeIP's update target: an absolute https URI on its host.
constexpr const char* kChangeipUri = "https://nic.changeip.com/nic/update?hostname=";
// The address check's page: the address stands between these on one line.
constexpr const char* kAddrBegin = "Current IP Address: ";
// page_address takes the address only when this tag stands on the same line as kAddrBegin.
constexpr const char* kAddrEnd = "</body>";
// Pause between the check's request and its answer.
constexpr uint64_t kCheckWaitUs = 500;

// Closes the connection when the request is done with it.
class ddns_sock {
 public:
  // Takes ownership of fd. The -1 that get_connection returns on failure is held and never closed,
  // so callers construct straight from the call and then test get().
  explicit ddns_sock(int fd) : fd_(fd) {}
  ~ddns_sock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ddns_sock(const ddns_sock&) = delete;
  ddns_sock& operator=(const ddns_sock&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// ASCII letters, digits and "-._~". Bytes of 0x80 and above never qualify, so each byte of a
// multi-byte character is escaped on its own.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Bytes below 0x20 and DEL count, CR and LF among them; an empty string has none.
bool has_control(const char* s) {
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The three settings may go on the wire: none holds a control character.
// The refusal is traced without the values.
bool settings_usable(const char* who, const char* host, const char* user, const char* passwd) {
  if (!has_control(host) && !has_control(user) && !has_control(passwd)) return true;
  std::fprintf(stderr, "%s : a DDNS setting holds a control character, nothing sent\n", who);
  return false;
}

// Appends `text` to the request; the request stays within DDNS_BUF_SIZE - 1
// characters (a longer one is cut, as the bounded append always did).
void put(char* req, const char* text) {
  const size_t len = std::strlen(req);
  // A request already 1023 characters long takes nothing more. At 1020, appending " HTTP/1.1\r\n"
  // adds only " HT".
  if (len + 1 >= static_cast<size_t>(DDNS_BUF_SIZE)) return;
  std::snprintf(req + len, DDNS_BUF_SIZE - len, "%s", text);
}

// Appends `value` percent-encoded outside the unreserved characters.
void put_query(char* req, const char* value) {
  // Each byte goes in as itself or as "%" and two upper-case hex digits, so "a b" becomes "a%20b".
  static const char kHex[] = "0123456789ABCDEF";
  for (const char* p = value; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    char part[4] = {static_cast<char>(c), 0, 0, 0};
    if (!unreserved(c)) {
      part[0] = '%';
      part[1] = kHex[c >> 4];
      part[2] = kHex[c & 0xF];
    }
    put(req, part);
  }
}

// The header part every update request ends with, behind its target.
void put_common(char* req, const char* service_host, const char* basic) {
  // "Connection: close" asks the server to close after answering, which lets recv_answer end
  // before its time-out. The final empty line ends the headers.
  put(req, " HTTP/1.1\r\n");
  put(req, "Host: ");
  put(req, service_host);
  put(req, "\r\n");
  // update_noipdns passes null because its account travels in the query.
  if (basic) {
    put(req, "Authorization: Basic ");
    put(req, basic);
    put(req, "\r\n");
  }
  put(req, "User-Agent: ");
  put(req, DDNS_USER_AGENT);
  put(req, "\r\n");
  put(req, "Connection: close\r\n");
  put(req, "Pragma: no-cache\r\n");
  put(req, "\r\n");
}

// base64 of "user:password"; false when it does not fit.
bool basic_credentials(const char* user, const char* passwd, char* out, int out_size) {
  // snprintf cuts the pair at 127 characters. Base64 of 127 bytes needs 172 characters plus the
  // NUL, so the callers' 256-byte buffers always hold it.
  char cred[DDNS_CRED_SIZE];
  std::snprintf(cred, sizeof cred, "%s:%s", user, passwd);
  const bool ok = base64_encode(cred, out, out_size) >= 0;
  std::memset(cred, 0, sizeof cred);
  return ok;
}

bool send_all(int sock, const char* data, size_t len) {
  while (len > 0) {
    // Partial sends are continued and EINTR is retried. MSG_NOSIGNAL makes a vanished peer a
    // failed send instead of SIGPIPE, and 0 also fails so the loop cannot spin.
    const ssize_t n = ::send(sock, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Sends the request and reads the answer (NUL-terminated) into `answer`;
// false (traced as "<who> : write() failed") when the send fails, or when
// nothing came back.
bool exchange(int sock, const char* who, const char* req, char* answer) {
  // Only `who` is traced, never the request, which may hold the account. At most DDNS_BUF_SIZE - 1
  // bytes are read, leaving room for the NUL.
  if (!send_all(sock, req, std::strlen(req))) {
    std::fprintf(stderr, "%s : write() failed\n", who);
    return false;
  }
  const int n = recv_answer(sock, answer, DDNS_BUF_SIZE - 1);
  if (n <= 0) return false;
  answer[n] = 0;
  return true;
}

bool status_ok(const char* answer) { return std::strstr(answer, kOk11) || std::strstr(answer, kOk10); }

// `needle` within [b, e), or null.
const char* find_in(const char* b, const char* e, const char* needle) {
  const char* n_end = needle + std::strlen(needle);
  const char* p = std::search(b, e, needle, n_end);
  return p == e ? nullptr : p;
}

// Calls fn(line begin, line end) for every line from the second on (lines
// split at line feeds) until it returns true; true then.
template <class F>
bool each_later_line(const char* text, F fn) {
  const char* nl = std::strchr(text, '\n');
  while (nl) {
    const char* b = nl + 1;
    nl = std::strchr(b, '\n');
    const char* e = nl ? nl : b + std::strlen(b);
    if (fn(b, e)) return true;
  }
  return false;
}

int dyndns_result(const char* answer) {
  if (!status_ok(answer)) {
    if (std::strstr(answer, "401 Authorization Required")) {
      TRACE_FL("DynDNS refused the user name or password\n");
      return DDNS_BADAUTH;
    }
    return DDNS_FAILED;
  }
  int result = DDNS_FAILED;
  // Header lines are searched as well as the body. The first line holding any code word decides,
  // and within it the earliest row wins; no such line leaves DDNS_FAILED.
  each_later_line(answer, [&](const char* b, const char* e) {
    for (const dyndns_return_code& row : dyndns_return_codes)
      if (find_in(b, e, row.code)) {
        result = row.result;
        return true;
      }
    return false;
  });
  return result;
}

int noip_result(const char* answer) {
  if (!status_ok(answer)) return DDNS_FAILED;
  // Only the first "status=" counts. "status=12" gives DDNS_NOCHG and "status=6" gives
  // DDNS_BLOCKED, while "status=5", "status=-1" and "status=x" give DDNS_FAILED.
  const char* p = std::strstr(answer, "status=");
  if (!p) return DDNS_FAILED;
  p += std::strlen("status=");
  char* end = nullptr;
  const long status = std::strtol(p, &end, 10);
  if (end == p) return DDNS_FAILED;
  switch (status) {
    case 0:
    case 12:
      return DDNS_NOCHG;
    case 1:
      return DDNS_UPDATED;
    case 2:
    case 3:
    case 4:
      return DDNS_BADAUTH;
    case 6:
      return DDNS_BLOCKED;
    default:
      return DDNS_FAILED;
  }
}

int changeip_result(const char* answer) {
  // Only the status line text decides, and the body is not read.
  if (std::strstr(answer, "HTTP/1.1 200 Successful Update") || std::strstr(answer, "HTTP/1.0 200 Successful Update"))
    return DDNS_UPDATED;
  if (std::strstr(answer, "401 Access Denied")) return DDNS_BADAUTH;
  return DDNS_FAILED;
}

// The address between kAddrBegin and kAddrEnd on one line from the second
// on; false when there is none or it does not fit DDNS_ADDR_TEXT_SIZE.
bool page_address(const char* answer, char* addr) {
  bool found = false;
  each_later_line(answer, [&](const char* b, const char* e) {
    const char* start = find_in(b, e, kAddrBegin);
    if (!start) return false;
    start += std::strlen(kAddrBegin);
    const char* stop = find_in(start, e, kAddrEnd);
    if (!stop) return false;
    const size_t len = static_cast<size_t>(stop - start);
    if (len < static_cast<size_t>(DDNS_ADDR_TEXT_SIZE)) {
      std::memcpy(addr, start, len);
      addr[len] = 0;
      found = true;
    }
    return true;
  });
  return found;
}

}  // namespace

int get_connection(const char* host, int port, const char** error) {
  // The reference binds to *error, or to a local when error is null, so the failures below set it
  // without a test.
  const char* dummy = nullptr;
  const char*& err = error ? *error : dummy;
  uint32_t addr = 0;
  if (plat_resolve_ipv4(host, &addr, 1) < 1) {
    err = "gethostbyname() failed";
    return -1;
  }
  plat_connect_fail failed = plat_connect_fail::none;
  const int sock = plat_connect_tcp(addr, static_cast<uint16_t>(port), DDNS_RECV_TIMEOUT_S, 0, &failed);
  if (sock < 0) err = failed == plat_connect_fail::connect ? "connect() failed" : "socket() failed";
  return sock;
}

// Bytes received before an error or the time-out are kept. A time-out shows as a recv error, so
// perror reports it too. The caller leaves room past size for a NUL.
int recv_answer(int sock, char* buf, int size) {
  int got = 0;
  while (got < size) {
    const ssize_t n = ::recv(sock, buf + got, static_cast<size_t>(size - got), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) std::perror("recv");
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  return got > 0 ? got : -1;
}

int base64_encode(const char* src, char* dst, int dst_size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t len = std::strlen(src);
  // Each 3 input bytes, or a remainder, give 4 characters, so "ab" needs dst_size 5. Below 1 there
  // is no room even for "", and dst is left untouched.
  const size_t need = (len + 2) / 3 * 4;
  if (dst_size < 1) return -1;
  if (need + 1 > static_cast<size_t>(dst_size)) {
    dst[0] = 0;
    return -1;
  }
  const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
  char* out = dst;
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    const uint32_t v = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
    *out++ = kAlphabet[v >> 18 & 63];
    *out++ = kAlphabet[v >> 12 & 63];
    *out++ = kAlphabet[v >> 6 & 63];
    *out++ = kAlphabet[v & 63];
  }
  // One byte left gives 2 characters and "=", so "a" (0x61) gives indexes 24 and 16, "YQ==". Two
  // bytes left give 3 characters and "=".
  if (len - i == 1) {
    const uint32_t v = static_cast<uint32_t>(in[i]) << 16;
    *out++ = kAlphabet[v >> 18 & 63];
    *out++ = kAlphabet[v >> 12 & 63];
    *out++ = '=';
    *out++ = '=';
  } else if (len - i == 2) {
    const uint32_t v = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8;
    *out++ = kAlphabet[v >> 18 & 63];
    *out++ = kAlphabet[v >> 12 & 63];
    *out++ = kAlphabet[v >> 6 & 63];
    *out++ = '=';
  }
  *out = 0;
  return static_cast<int>(out - dst);
}

int get_peerip_dyndns(char* addr) {
  ddns_sock sock(get_connection(DYNDNS_CHECK_HOST, DDNS_HTTP_PORT, nullptr));
  if (sock.get() < 0) return 0;
  char req[DDNS_BUF_SIZE];
  std::snprintf(req, sizeof req, "GET / HTTP/1.1\r\nHost: %s\r\nConnection: Keep-Alive\r\n\r\n", DYNDNS_CHECK_HOST);
  if (!send_all(sock.get(), req, std::strlen(req))) {
    std::fprintf(stderr, "get_peerip_dyndns : write() failed\n");
    return 0;
  }
  plat_usleep(kCheckWaitUs);
  char answer[DDNS_BUF_SIZE];
  const int n = recv_answer(sock.get(), answer, DDNS_BUF_SIZE - 1);
  if (n <= 0) return 0;
  answer[n] = 0;
  if (!status_ok(answer)) return 0;
  return page_address(answer, addr) ? 1 : 0;
}

int update_dyndns(const char* host, const char* user, const char* passwd) {
  // Bad settings are refused before connecting, so they open no connection.
  if (!settings_usable("update_dyndns", host, user, passwd)) return DDNS_FAILED;
  ddns_sock sock(get_connection(DYNDNS_UPDATE_HOST, DDNS_HTTP_PORT, nullptr));
  if (sock.get() < 0) return DDNS_FAILED;
  char basic[DDNS_BUF_SIZE / 4];
  if (!basic_credentials(user, passwd, basic, sizeof basic)) return DDNS_FAILED;
  char req[DDNS_BUF_SIZE] = "GET /nic/update?system=dyndns&hostname=";
  put_query(req, host);
  put(req, "&wildcard=NOCHG&mx=NOCHG&backmx=NOCHG&offline=NO");
  put_common(req, DYNDNS_UPDATE_HOST, basic);
  char answer[DDNS_BUF_SIZE];
  const bool ok = exchange(sock.get(), "update_dyndns", req, answer);
  // The request holds the encoded account, so it is wiped along with basic.
  std::memset(req, 0, sizeof req);
  std::memset(basic, 0, sizeof basic);
  return ok ? dyndns_result(answer) : DDNS_FAILED;
}

int update_noipdns(const char* host, const char* user, const char* passwd) {
  if (!settings_usable("update_noipdns", host, user, passwd)) return DDNS_FAILED;
  ddns_sock sock(get_connection(NOIP_UPDATE_HOST, DDNS_HTTP_PORT, nullptr));
  if (sock.get() < 0) return DDNS_FAILED;
  // The user name and password go in as percent-encoded query values, so this request holds the
  // password and is wiped after the exchange.
  char req[DDNS_BUF_SIZE] = "GET /update.php?username=";
  put_query(req, user);
  put(req, "&pass=");
  put_query(req, passwd);
  put(req, "&host=");
  put_query(req, host);
  put_common(req, NOIP_UPDATE_HOST, nullptr);
  char answer[DDNS_BUF_SIZE];
  const bool ok = exchange(sock.get(), "update_noipdns", req, answer);
  std::memset(req, 0, sizeof req);
  return ok ? noip_result(answer) : DDNS_FAILED;
}

int update_changeipdns(const char* host, const char* user, const char* passwd) {
  if (!settings_usable("update_changeipdns", host, user, passwd)) return DDNS_FAILED;
  ddns_sock sock(get_connection(CHANGEIP_HOST, DDNS_HTTP_PORT, nullptr));
  if (sock.get() < 0) return DDNS_FAILED;
  char basic[DDNS_BUF_SIZE / 4];
  if (!basic_credentials(user, passwd, basic, sizeof basic)) return DDNS_FAILED;
  char req[DDNS_BUF_SIZE] = "GET ";
  put(req, kChangeipUri);
  put_query(req, host);
  put(req, "&backupMX= ");
  put_common(req, CHANGEIP_HOST, basic);
  char answer[DDNS_BUF_SIZE];
  const bool ok = exchange(sock.get(), "update_changeipdns", req, answer);
  std::memset(req, 0, sizeof req);
  std::memset(basic, 0, sizeof basic);
  return ok ? changeip_result(answer) : DDNS_FAILED;
}
