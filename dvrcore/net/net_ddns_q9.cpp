/*
 * Registers the recorder's MAC address with Q9's service. update_q9_ddns finds the server's
 * address and calls exchange. exchange connects and builds the plain request with
 * make_q9_ddns_packet; transfer sends it plain or enciphered through seed_crypt_buffer and brings
 * an enciphered answer back to the plain layout. exchange then reads the result, address and port,
 * and calls itself for a redirection or an encipher request.
 */
#include "net_ddns_q9.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_factory.h"
#include "mid_util_trace.h"
#include "net_ddns_q9_testing.h"
#include "net_ddns_seed.h"
#include "plat_endian.h"
#include "plat_net_client.h"

namespace {

// Raised on entry to every exchange call, recursive ones included, before any argument check.
std::atomic<int> s_exchanges{0};

// Scratch room of the cipher beyond its input.
constexpr int kCipherSlack = 64;
constexpr uint16_t kCrcInit = 0xFFFF;
constexpr uint16_t kCrcPoly = 0x8408;  // x^16 + x^12 + x^5 + 1, reflected

class q9_sock {
 public:
  explicit q9_sock(int fd) : fd_(fd) {}
  ~q9_sock() { close(); }
  q9_sock(const q9_sock&) = delete;
  q9_sock& operator=(const q9_sock&) = delete;
  int get() const { return fd_; }
  // Resetting to -1 keeps the destructor from closing the descriptor again.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The header of a request: length, version, 0, cipher flag, header CRC.
void put_header(uint8_t* p, int length, int cipher) {
  // The length counts the bytes after the 7-byte header: 56 for the plain request, 66 for the
  // enciphered one. The CRC over bytes 0-4 goes to 5-6.
  put_be16(p, static_cast<uint32_t>(length));
  p[2] = Q9_VERSION;
  p[3] = 0;
  p[4] = static_cast<uint8_t>(cipher);
  put_be16(p + 5, calc_crc16(p, 5));
}

bool send_all(int sock, const uint8_t* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::send(sock, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Receives until `want` bytes are there (or `cap` when want is larger), the
// peer closes, or an error or the time-out ends it; the count, or -1 when an
// error came before any byte.
int recv_some(int sock, uint8_t* buf, int have, int want) {
  // Receiving resumes after the `have` bytes already in buf, so transfer reads the header first
  // and then the rest into the same buffer.
  while (have < want) {
    const ssize_t n = ::recv(sock, buf + have, static_cast<size_t>(want - have), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return have > 0 ? have : -1;
    if (n == 0) break;
    have += static_cast<int>(n);
  }
  return have;
}

// Traces (does not refuse) an answer whose CRCs or command do not match:
// the service was never held to them.
void check_answer(const uint8_t* head, const uint8_t* body, int body_len, const uint8_t* crc_at, uint8_t command) {
  if (get_be16(head + 5) != calc_crc16(head, 5)) TRACE_FL("Q9 answer: header CRC mismatch\n");
  if (get_be16(crc_at) != calc_crc16(body, body_len)) TRACE_FL("Q9 answer: body CRC mismatch\n");
  if (command != Q9_CMD_REGISTER) TRACE_FL("Q9 answer: command 0x%02x\n", command);
}

// Sends the request in the form `cipher` asks and fills `answer` (at least
// Q9_ANSWER_SIZE bytes: length, -, command at 7, result, address, port) with
// the answer; false when the exchange failed.
bool transfer(int sock, const uint8_t plain[Q9_PACKET_SIZE], int cipher, uint8_t answer[Q9_ANSWER_SIZE]) {
  // A plain answer must arrive whole, all 18 bytes. Its body CRC covers bytes 7-15 and sits at
  // 16-17.
  if (cipher == 0) {
    if (!send_all(sock, plain, Q9_PACKET_SIZE)) {
      TRACE_FL("send()\n");
      return false;
    }
    const int n = recv_some(sock, answer, 0, Q9_ANSWER_SIZE);
    if (n <= 0) {
      TRACE_FL(":");
      std::perror("recv");
      return false;
    }
    if (n < Q9_ANSWER_SIZE) {
      TRACE_FL("Q9 answer of %d bytes\n", n);
      return false;
    }
    check_answer(answer, answer + Q9_HEADER_SIZE, Q9_ANSWER_LENGTH - 2, answer + 16, answer[7]);
    return true;
  }
  uint8_t req[Q9_CIPHER_PACKET_SIZE];
  // The 54 body bytes pad to 64 and any other size fails, which gives a 73-byte request.
  int c = Q9_CIPHER_BODY_SIZE;
  if (seed_encrypt_buffer(req + Q9_HEADER_SIZE, &c, plain + Q9_HEADER_SIZE, Q9_BODY_SIZE) != 0 ||
      c != Q9_CIPHER_BODY_SIZE)
    return false;
  put_header(req, c + 2, 1);
  put_be16(req + Q9_HEADER_SIZE + c, calc_crc16(req + Q9_HEADER_SIZE, c));
  if (!send_all(sock, req, sizeof req)) {
    TRACE_FL("send()\n");
    return false;
  }
  std::vector<uint8_t> in(Q9_RECV_MAX);
  // The header's length, which counts the body plus the CRC, sets how much more to wait for. A
  // length of 18 means a 16-byte body and 25 bytes in all.
  int n = recv_some(sock, in.data(), 0, Q9_HEADER_SIZE);
  if (n <= 0) {
    TRACE_FL(":");
    std::perror("recv");
    return false;
  }
  const int length = n >= 2 ? get_be16(in.data()) : 0;
  if (n >= Q9_HEADER_SIZE) n = recv_some(sock, in.data(), n, std::min(Q9_HEADER_SIZE + length, Q9_RECV_MAX));
  // The body is taken only when all of it is there and whole blocks.
  const int body = length - 2;
  if (n < Q9_HEADER_SIZE || body <= 0 || body % SEED_BLOCK_SIZE != 0 || Q9_HEADER_SIZE + body + 2 > n) {
    TRACE_FL("Q9 answer: length %d with %d bytes received\n", length, n);
    return false;
  }
  std::vector<uint8_t> clear(static_cast<size_t>(body));
  int clear_len = body;
  if (seed_decrypt_buffer(clear.data(), &clear_len, in.data() + Q9_HEADER_SIZE, body) != 0) {
    TRACE_FL("Q9 answer does not decipher\n");
    return false;
  }
  // At least 11 bytes must decipher, enough to fill answer bytes 7-17.
  if (clear_len < Q9_ANSWER_SIZE - Q9_HEADER_SIZE) {
    TRACE_FL("Q9 answer: %d bytes deciphered\n", clear_len);
    return false;
  }
  check_answer(in.data(), in.data() + Q9_HEADER_SIZE, body, in.data() + Q9_HEADER_SIZE + body, clear[0]);
  // The answer's header stands for the deciphered body: its length field
  // counts the body's bytes, as a plain answer's does.
  std::memcpy(answer, in.data(), Q9_HEADER_SIZE);
  put_be16(answer, static_cast<uint32_t>(clear_len));
  std::memcpy(answer + Q9_HEADER_SIZE, clear.data(), Q9_ANSWER_SIZE - Q9_HEADER_SIZE);
  return true;
}

int exchange(const char* server, int port, const uint8_t mac[6], int rec_port, int cipher, int redirects_left) {
  ++s_exchanges;
  struct in_addr a;
  // The server must be dotted IPv4 text and the port must be 1-65535. Both may come from a
  // redirecting answer, and bad values end the chain with 0.
  if (!server || ::inet_pton(AF_INET, server, &a) != 1 || port <= 0 || port > 0xFFFF) return 0;
  plat_connect_fail failed = plat_connect_fail::none;
  q9_sock sock(plat_connect_tcp(ntohl(a.s_addr), static_cast<uint16_t>(port), Q9_TIMEOUT_S, Q9_TIMEOUT_S, &failed));
  if (sock.get() < 0) {
    if (failed == plat_connect_fail::socket) {
      TRACE_FL("socket()=%d\n", -1);
    } else {
      TRACE_FL(" ");
      std::perror(failed == plat_connect_fail::connect ? "connect" : "setsockopt");
    }
    return 0;
  }
  uint8_t plain[Q9_PACKET_SIZE];
  make_q9_ddns_packet(plain, mac, rec_port);
  uint8_t answer[Q9_ANSWER_SIZE];
  const bool ok = transfer(sock.get(), plain, cipher, answer);
  // Closing before any recursion means a redirection chain holds one connection at a time.
  sock.close();
  if (!ok) return 0;
  const int length = get_be16(answer);
  const int result = get_be16(answer + 8);
  const int new_port = get_be16(answer + 14);
  char addr[16];
  std::snprintf(addr, sizeof addr, "%d.%d.%d.%d", answer[10], answer[11], answer[12], answer[13]);
  if (result == Q9_RESULT_OK) {
    // Success ends the chain when the length is not 11 or the answer names this same server and
    // port. Any other target is followed, so with Q9_MAX_REDIRECTS 3 a fourth differing answer
    // gives 0.
    if (length != Q9_ANSWER_LENGTH || (std::strcmp(addr, server) == 0 && new_port == port)) return 1;
    if (redirects_left <= 0) {
      TRACE_FL("Q9 redirections: more than %d, given up\n", Q9_MAX_REDIRECTS);
      return 0;
    }
    return exchange(addr, new_port, mac, rec_port, cipher, redirects_left - 1);
  }
  // An encipher request retries the same server enciphered and keeps the redirection count.
  // Getting it again when already enciphered, or any other result, gives 0.
  if (result == Q9_RESULT_WANTS_CIPHER && cipher == 0) return exchange(server, port, mac, rec_port, 1, redirects_left);
  return 0;
}

}  // namespace

uint16_t calc_crc16(const uint8_t* data, int len) {
  uint16_t crc = kCrcInit;
  for (int i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ kCrcPoly : crc >> 1);
  }
  return static_cast<uint16_t>(~crc);
}

void make_q9_ddns_packet(uint8_t packet[Q9_PACKET_SIZE], const uint8_t mac[6], int /*rec_port*/) {
  // Zeroing first leaves bytes 8-54 zero.
  std::memset(packet, 0, Q9_PACKET_SIZE);
  put_header(packet, Q9_PACKET_SIZE - Q9_HEADER_SIZE, 0);
  packet[Q9_HEADER_SIZE] = Q9_CMD_REGISTER;
  std::memcpy(packet + Q9_MAC_OFFSET, mac, 6);
  put_be16(packet + Q9_PACKET_SIZE - 2, calc_crc16(packet + Q9_HEADER_SIZE, Q9_BODY_SIZE));
}

int seed_crypt_buffer(bool encrypt, uint8_t* out, int* out_len, const uint8_t* in, int in_len) {
  if (!out || !out_len || !in || in_len < 0) return SEED_ERR_ARGUMENT;
  // The key and IV are read on every call, and the settings copy is wiped once they are taken.
  factory_settings fs;
  get_factory_settings(&fs);
  seed_key_schedule ks;
  seed_set_key(fs.q9_seed_key, &ks);
  uint8_t chain[SEED_BLOCK_SIZE];
  std::memcpy(chain, fs.q9_seed_iv, sizeof chain);
  std::memset(&fs, 0, sizeof fs);
  // Two scratch buffers of the input's length and some room for padding.
  std::vector<uint8_t> src(static_cast<size_t>(in_len) + kCipherSlack);
  std::vector<uint8_t> dst(static_cast<size_t>(in_len) + kCipherSlack);
  std::memcpy(src.data(), in, static_cast<size_t>(in_len));
  int n = in_len;
  int rc = 0;
  if (encrypt) {
    // Padding always adds 1-16 bytes: 54 bytes become 64, while 64 would become 80.
    const int pad = SEED_BLOCK_SIZE - in_len % SEED_BLOCK_SIZE;
    std::memset(src.data() + in_len, pad, static_cast<size_t>(pad));
    n = in_len + pad;
    for (int at = 0; at < n; at += SEED_BLOCK_SIZE) {
      for (int i = 0; i < SEED_BLOCK_SIZE; ++i) chain[i] ^= src[static_cast<size_t>(at + i)];
      seed_encrypt_block(ks, chain, chain);
      std::memcpy(dst.data() + at, chain, SEED_BLOCK_SIZE);
    }
  } else if (n == 0 || n % SEED_BLOCK_SIZE != 0) {
    rc = SEED_ERR_PADDING;
  } else {
    for (int at = 0; at < n; at += SEED_BLOCK_SIZE) {
      uint8_t block[SEED_BLOCK_SIZE];
      seed_decrypt_block(ks, src.data() + at, block);
      for (int i = 0; i < SEED_BLOCK_SIZE; ++i) dst[static_cast<size_t>(at + i)] = block[i] ^ chain[i];
      std::memcpy(chain, src.data() + at, SEED_BLOCK_SIZE);
    }
    // The last byte names the pad length. It must be 1-16 and every pad byte must equal it.
    const int pad = dst[static_cast<size_t>(n - 1)];
    bool good = pad >= 1 && pad <= SEED_BLOCK_SIZE;
    for (int i = n - pad; good && i < n; ++i) good = dst[static_cast<size_t>(i)] == pad;
    if (good)
      n -= pad;
    else
      rc = SEED_ERR_PADDING;
  }
  std::memset(&ks, 0, sizeof ks);
  // out and *out_len change only on success.
  if (rc == 0 && n > *out_len) rc = SEED_ERR_SPACE;
  if (rc == 0) {
    std::memcpy(out, dst.data(), static_cast<size_t>(n));
    *out_len = n;
  }
  return rc;
}

int seed_encrypt_buffer(uint8_t* out, int* out_len, const uint8_t* in, int in_len) {
  return seed_crypt_buffer(true, out, out_len, in, in_len);
}

int seed_decrypt_buffer(uint8_t* out, int* out_len, const uint8_t* in, int in_len) {
  return seed_crypt_buffer(false, out, out_len, in, in_len);
}

int q9_ddns_exchange(const char* server, int port, const uint8_t mac[6], int rec_port, int cipher) {
  return exchange(server, port, mac, rec_port, cipher, Q9_MAX_REDIRECTS);
}

int update_q9_ddns() {
  uint32_t addr = 0;
  // Only a resolver error (below 0) also goes to plat_herror; both cases fall back.
  const int n = plat_resolve_ipv4(Q9_DDNS_HOST, &addr, 1);
  if (n < 1) {
    TRACE_FL("%s", "can't get the Q9 DDNS server's address by dns\n");
    if (n < 0) plat_herror("gethostbyname");
    addr = Q9_DDNS_FALLBACK;
  }
  char text[16];
  // The host-order address, first octet in the high byte, becomes dotted text for exchange.
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", addr >> 24, addr >> 16 & 0xFF, addr >> 8 & 0xFF, addr & 0xFF);
  const net_trans_conf& t = getconf_network_ptr()->m_trans;
  return q9_ddns_exchange(text, Q9_DDNS_PORT, getconf_system_ptr()->mac, t.tcp_port, 1);
}

int q9_exchange_count() { return s_exchanges; }
void q9_exchange_count_reset() { s_exchanges = 0; }
