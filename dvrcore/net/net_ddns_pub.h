// Clients of the public dynamic-DNS services: DynDNS, No-IP and ChangeIP
// updates, and DynDNS's address check, which tells the recorder its public
// address.  Each call makes one HTTP/1.1 request over a fresh TCP connection
// to port 80 of the service and reads the answer; nothing is retried here
// (the DDNS task tries again in its next pass).
//
// The services' own protocols carry the account in the clear (a Basic
// authorization header, or No-IP's query); neither the account nor the
// requests are ever traced.  Settings reach the request only as query values
// percent-encoded outside RFC 3986's unreserved characters, and a setting
// holding a control character sends nothing.
//
// Called only on the DDNS task's thread; every call uses its own connection
// and buffers.
#pragma once

#include <cstdint>

// The services' hosts and the client's name, as the services know them.
constexpr const char* DYNDNS_UPDATE_HOST = "members.dyndns.org";
constexpr const char* DYNDNS_CHECK_HOST = "checkip.dyndns.org";
constexpr const char* NOIP_UPDATE_HOST = "dynupdate.no-ip.com";
constexpr const char* CHANGEIP_HOST = "nic.changeip.com";
constexpr const char* DDNS_USER_AGENT = "ZRK738x DVR DDNS client/1.0";

constexpr int DDNS_HTTP_PORT = 80;
constexpr int DDNS_RECV_TIMEOUT_S = 10;
// Request and answer buffers: at most one less is sent or looked at.
constexpr int DDNS_BUF_SIZE = 1024;
// The address text of the check (with its NUL).
constexpr int DDNS_ADDR_TEXT_SIZE = 24;
// "user:password" before encoding, with its NUL.
constexpr int DDNS_CRED_SIZE = 128;

// Results of an update.  Only DDNS_UPDATED counts as success for the task.
enum ddns_pub_result {
  DDNS_FAILED = 0,   // failure, or an answer without a known code
  DDNS_UPDATED = 1,  // the name now points at this address
  DDNS_NOCHG = 2,    // no change
  DDNS_BADAUTH = 3,  // the account was refused
  DDNS_BLOCKED = 4,  // the name is blocked
};

// The answers DynDNS gives to an update, in the order they are matched: the
// first row whose code word a line holds gives the result.  Row 11 repeats
// row 5's code word and is never chosen.
struct dyndns_return_code {
  const char* code;
  const char* text;
  int error;   // 1 for an error answer
  int result;  // ddns_pub_result
};
constexpr int DYNDNS_RETURN_CODE_COUNT = 14;
extern const dyndns_return_code dyndns_return_codes[DYNDNS_RETURN_CODE_COUNT];

// Resolves `host`, connects to its first address at `port` and sets a
// receive time-out of DDNS_RECV_TIMEOUT_S.  The socket, or -1 with *error
// (when given) set to "gethostbyname() failed", "socket() failed" or
// "connect() failed".
[[nodiscard]] int get_connection(const char* host, int port, const char** error);
// Receives into buf until `size` bytes, the peer's close or an error
// (perror "recv"); the count received, or -1 when nothing came.
int recv_answer(int sock, char* buf, int size);
// Standard base64 (RFC 4648, '=' padding) of the NUL-terminated `src` into
// `dst` (NUL-terminated); the encoded length, or -1 when dst_size is too
// small (dst is then empty).
int base64_encode(const char* src, char* dst, int dst_size);

// Asks DynDNS's address check for the public address: 1 with the address
// text in `addr` (DDNS_ADDR_TEXT_SIZE bytes), else 0.
int get_peerip_dyndns(char* addr);
// One update of `host` with the account; a ddns_pub_result.
int update_dyndns(const char* host, const char* user, const char* passwd);
int update_noipdns(const char* host, const char* user, const char* passwd);
int update_changeipdns(const char* host, const char* user, const char* passwd);
