// Q9's DDNS client: the CRC, the request layouts, the SEED cipher against
// RFC 4269's test blocks and two independent implementations (openssl's
// command and python's cryptography), and the exchange's redirections and
// encipherment over socket-pair connections.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ddns_fixture.h"
#include "main_sysconf.h"
#include "net_ddns_q9.h"
#include "net_ddns_q9_testing.h"
#include "net_ddns_seed.h"
#include "plat_endian.h"
#include "sim_dns.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// kMac and kMacHex hold the same six bytes: raw for the client, hex for the script's arguments.
const uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x73, 0x80, 0x01};
constexpr const char* kMacHex = "020000738001";
// In CbcBufferAgreesWithOpensslAndPython's first pass no factory settings exist. Openssl must
// still agree under this pair, so the client's built-in key and IV equal these values.
constexpr const char* kKeyHex = "3A915C07E428B66D10F38E45A279CB1D";
constexpr const char* kIvHex = "6E04D9528B37F01CA5632EC8940F7BB1";

std::string unhex_net_ddns_q9(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Lowercase hex, two digits per byte. Byte comparisons are made as hex so a failure prints
// readable text.
std::string hex(const std::string& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The CRC16 of s as two big-endian bytes, the order in which the packets carry it.
std::string crc_be(const std::string& s) {
  uint8_t b[2];
  put_be16(b, calc_crc16(u8(s), static_cast<int>(s.size())));
  return std::string(reinterpret_cast<char*>(b), 2);
}

// Builds the 7-byte header: a big-endian 16-bit length, then bytes 1 and 0, then the cipher flag,
// then the CRC of those five bytes. For example, header(11, 0) is 00 0B 01 00 00 followed by its
// CRC.
std::string header_net_ddns_q9(int length, int cipher) {
  std::string h = {static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), 1, 0, static_cast<char>(cipher)};
  return h + crc_be(h);
}

// The 11 bytes after an answer's header: command, result, address, port,
// body CRC.
std::string answer_body(int result, const uint8_t ip[4], int port) {
  // The reply command '!', then a big-endian 16-bit result, the four address bytes and a
  // big-endian 16-bit port: 9 bytes before the CRC.
  std::string b = {'!', static_cast<char>(result >> 8), static_cast<char>(result & 0xFF)};
  b.append(reinterpret_cast<const char*>(ip), 4);
  b += static_cast<char>(port >> 8);
  b += static_cast<char>(port & 0xFF);
  return b + crc_be(b);
}

// The length field counts the 11 body bytes, flag 0, 18 bytes in all. bad_crc later flips byte 17,
// the last byte of the body's CRC.
std::string plain_answer(int result, const uint8_t ip[4], int port) {
  return header_net_ddns_q9(11, 0) + answer_body(result, ip, port);
}

// The 11-byte body is CBC-enciphered and padded to n = 16. The header's length is then n + 2,
// covering the ciphertext and its CRC. The flag is 1, and that CRC is taken over the ciphertext,
// not the plain body.
std::string cipher_answer(int result, const uint8_t ip[4], int port) {
  const std::string body = answer_body(result, ip, port);
  uint8_t ct[64];
  int n = sizeof ct;
  EXPECT_EQ(seed_encrypt_buffer(ct, &n, u8(body), static_cast<int>(body.size())), 0);
  const std::string c(reinterpret_cast<char*>(ct), static_cast<size_t>(n));
  return header_net_ddns_q9(n + 2, 1) + c + crc_be(c);
}

// Exchanges start at kServer:kPort. An answer naming kOther or another port is a redirection.
const uint8_t kServer[4] = {127, 0, 0, 3};
const uint8_t kOther[4] = {127, 0, 0, 6};
constexpr int kPort = 9000;

class DdnsQ9 : public ddns_test {};

// "123456789" gives 0x906E, and empty input gives 0. Python then prints the same check value in
// decimal (36974) beside its CRC of 0..255 repeated three times, which ours must match.
TEST_F(DdnsQ9, Crc16IsX25) {
  EXPECT_EQ(calc_crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x906E);
  EXPECT_EQ(calc_crc16(nullptr, 0), 0);
  DVR_REQUIRE_HOST_TOOL("python3");
  std::string out;
  ASSERT_EQ(test_run({"python3", "-c",
                      "import crcmod.predefined as p; f = p.mkCrcFun('x-25'); "
                      "print(f(b'123456789'), f(bytes(range(256)) * 3))"},
                     &out),
            0)
      << "python3-crcmod";
  std::string data;
  for (int i = 0; i < 768; ++i) data += static_cast<char>(i & 0xFF);
  EXPECT_EQ(out, "36974 " + std::to_string(calc_crc16(u8(data), 768)) + "\n");
}

// The request starts 00 38 01 00 00. Byte 7, the first after the header, is the command '!', and
// the MAC sits at bytes 55 to 60. The whole packet is then compared with the script's.
TEST_F(DdnsQ9, PlainRequestLayout) {
  uint8_t p[Q9_PACKET_SIZE];
  make_q9_ddns_packet(p, kMac, 8000);
  const uint8_t head[5] = {0x00, 0x38, 0x01, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(p, head, 5), 0);
  EXPECT_EQ(p[7], '!');
  EXPECT_EQ(std::memcmp(p + 55, kMac, 6), 0);
  DVR_REQUIRE_HOST_TOOL("python3");
  EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(p), sizeof p)), hex(expected({"q9", kMacHex})));
}

TEST_F(DdnsQ9, SeedBlocksOfRfc4269) {
  struct row {
    const char *key, *plain, *cipher;
  };
  const row rows[] = {
      {"00000000000000000000000000000000", "000102030405060708090A0B0C0D0E0F", "5EBAC6E0054E166819AFF1CC6D346CDB"},
      {"000102030405060708090A0B0C0D0E0F", "00000000000000000000000000000000", "C11F22F20140505084483597E4370F43"},
      {"4706480851E61BE85D74BFB3FD956185", "83A2F8A288641FB9A4E9A5CC2F131C7D", "EE54D13EBCAE706D226BC3142CD40D4A"},
      {"28DBC3BC49FFD87DCFA509B11D422BE7", "B41E6BE2EBA84A148E2EED84593C5EC7", "9B9B7BFCD1813CB95D0B3618F40F5122"},
  };
  for (const row& r : rows) {
    // Each RFC block must encipher to its listed value and decipher back to the plaintext under
    // the same schedule.
    seed_key_schedule ks;
    seed_set_key(u8(unhex_net_ddns_q9(r.key)), &ks);
    uint8_t out[16], back[16];
    seed_encrypt_block(ks, u8(unhex_net_ddns_q9(r.plain)), out);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(out), 16)), hex(unhex_net_ddns_q9(r.cipher))) << r.key;
    seed_decrypt_block(ks, out, back);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(back), 16)), hex(unhex_net_ddns_q9(r.plain))) << r.key;
  }
}

TEST_F(DdnsQ9, SeedAgreesWithOpensslOnRandomBlocks) {
  DVR_REQUIRE_HOST_TOOL("openssl");
  // The fixed seed makes any failing key reproducible. Each round enciphers 64 blocks in ECB with
  // no padding, block by block.
  std::mt19937 rng(4269);
  for (int round = 0; round < 3; ++round) {
    std::string key(16, 0), data(64 * 16, 0);
    for (char& c : key) c = static_cast<char>(rng());
    for (char& c : data) c = static_cast<char>(rng());
    const std::string in = sb_.root() + "/blocks.bin", out = sb_.root() + "/blocks.enc";
    test_sandbox::write_file(in, data);
    // SEED sits in openssl's legacy provider, so both providers are loaded.
    ASSERT_EQ(test_run({"openssl", "enc", "-seed-ecb", "-nopad", "-K", hex(key), "-in", in, "-out", out, "-provider",
                        "legacy", "-provider", "default"}),
              0)
        << "openssl's legacy provider";
    const std::string theirs = test_sandbox::read_file(out);
    seed_key_schedule ks;
    seed_set_key(u8(key), &ks);
    std::string ours(data.size(), 0);
    for (size_t at = 0; at < data.size(); at += 16)
      seed_encrypt_block(ks, u8(data) + at, reinterpret_cast<uint8_t*>(&ours[at]));
    EXPECT_EQ(hex(ours), hex(theirs)) << "key " << hex(key);
  }
}

// The buffer cipher is CBC with 1 to 16 bytes of padding, so n = (len / 16 + 1) * 16: 54 gives 64,
// 16 gives 32 and 0 gives 16. Pass 1 writes another key and IV to the factory settings and expects
// openssl under that pair to agree, so the cipher takes its key from that file when set. Every
// length must decipher back unchanged.
TEST_F(DdnsQ9, CbcBufferAgreesWithOpensslAndPython) {
  DVR_REQUIRE_HOST_TOOL("openssl");
  DVR_REQUIRE_HOST_TOOL("python3");
  // The shared key and IV: the built-in pair, then one from the factory
  // settings.
  const std::string other_key = "00112233445566778899AABBCCDDEEFF", other_iv = "0F0E0D0C0B0A09080706050403020100";
  for (int pass = 0; pass < 2; ++pass) {
    const std::string key = pass ? other_key : kKeyHex, iv = pass ? other_iv : kIvHex;
    if (pass)
      test_sandbox::write_file(sb_.host("/root/factory_settings.conf"),
                               "Q9_SEED_KEY=" + other_key + "\nQ9_SEED_IV=" + other_iv + "\n");
    for (int len : {54, 16, 1, 0, 47}) {
      std::string body(static_cast<size_t>(len), 0);
      for (int i = 0; i < len; ++i) body[static_cast<size_t>(i)] = static_cast<char>(i * 7 + 3);
      uint8_t ct[128];
      int n = sizeof ct;
      ASSERT_EQ(seed_encrypt_buffer(ct, &n, u8(body), len), 0);
      EXPECT_EQ(n, (len / 16 + 1) * 16) << "padding of 1 to 16 bytes";
      const std::string in = sb_.root() + "/body.bin", out = sb_.root() + "/body.enc";
      test_sandbox::write_file(in, body);
      ASSERT_EQ(test_run({"openssl", "enc", "-seed-cbc", "-K", key, "-iv", iv, "-in", in, "-out", out, "-provider",
                          "legacy", "-provider", "default"}),
                0);
      EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(ct), static_cast<size_t>(n))),
                hex(test_sandbox::read_file(out)))
          << len;
      uint8_t back[128];
      int m = sizeof back;
      ASSERT_EQ(seed_decrypt_buffer(back, &m, ct, n), 0);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(back), static_cast<size_t>(m)), body);
    }
    // The whole enciphered request, as python's cryptography builds it.
    uint8_t p[Q9_PACKET_SIZE];
    make_q9_ddns_packet(p, kMac, 0);
    uint8_t ct[64];
    int n = sizeof ct;
    ASSERT_EQ(seed_encrypt_buffer(ct, &n, p + 7, Q9_BODY_SIZE), 0);
    ASSERT_EQ(n, 64);
    const std::string req = header_net_ddns_q9(66, 1) + std::string(reinterpret_cast<char*>(ct), 64) +
                            crc_be(std::string(reinterpret_cast<char*>(ct), 64));
    const std::string theirs = expected2({"q9", kMacHex, key, iv});
    EXPECT_EQ(theirs.size(), 73u);
    EXPECT_EQ(hex(req), hex(theirs));
  }
}

TEST_F(DdnsQ9, CipherRefusals) {
  uint8_t buf[64] = {};
  int n = sizeof buf;
  // A null output or a null length is an argument error, reported before any work.
  EXPECT_EQ(seed_encrypt_buffer(nullptr, &n, buf, 16), SEED_ERR_ARGUMENT);
  EXPECT_EQ(seed_decrypt_buffer(buf, nullptr, buf, 16), SEED_ERR_ARGUMENT);
  n = 16;
  // n carries the output space in. 16 bytes of input need 32 bytes of output, so 16 is refused.
  EXPECT_EQ(seed_encrypt_buffer(buf, &n, buf, 16), SEED_ERR_SPACE) << "16 bytes gain a whole block";
  n = sizeof buf;
  // Ciphertext that isn't a positive multiple of 16 bytes is refused as a padding error.
  EXPECT_EQ(seed_decrypt_buffer(buf, &n, buf, 15), SEED_ERR_PADDING);
  EXPECT_EQ(seed_decrypt_buffer(buf, &n, buf, 0), SEED_ERR_PADDING);
  // A block whose padding is wrong: 15 bytes and one pad byte, enciphered,
  // with the last byte (after deciphering) changed through the IV's chain.
  const std::string body(16, 'x');
  uint8_t ct[32];
  n = sizeof ct;
  ASSERT_EQ(seed_encrypt_buffer(ct, &n, u8(body), 15), 0);
  ASSERT_EQ(n, 16);
  n = sizeof buf;
  ASSERT_EQ(seed_decrypt_buffer(buf, &n, ct, 16), 0);
  EXPECT_EQ(n, 15);
  uint8_t two[32];
  n = sizeof two;
  ASSERT_EQ(seed_encrypt_buffer(two, &n, u8(body), 16), 0);  // a whole block of padding follows
  ASSERT_EQ(n, 32);
  // Under CBC, flipping a bit of the first ciphertext block flips the same bit of the second
  // block's plaintext: 0x10 ^ 0x20 is 0x30. The first block deciphers to altered bytes, which
  // aren't checked, so only the padding decides.
  two[15] ^= 0x20;  // the second block's last plaintext byte: 16 becomes 48
  n = sizeof buf;
  EXPECT_EQ(seed_decrypt_buffer(buf, &n, two, 32), SEED_ERR_PADDING);
  two[15] ^= 0x20 ^ 0x11;  // 16 becomes 1, but the block is the whole padding
  n = sizeof buf;
  EXPECT_EQ(seed_decrypt_buffer(buf, &n, two, 32), 0) << "a one-byte padding is valid";
  EXPECT_EQ(n, 31);
}

// A plain request answered with result 3 is sent again enciphered, as the script's enciphered
// form. The enciphered answer's result 0 at the same server then gives 1.
TEST_F(DdnsQ9, ExchangeFollowsTheAskForEncipherment) {
  DVR_REQUIRE_HOST_TOOL("python3");
  q9_exchange_count_reset();
  answer_with({plain_answer(3, kServer, kPort), cipher_answer(0, kServer, kPort)});
  EXPECT_EQ(q9_ddns_exchange("127.0.0.3", kPort, kMac, 8000, 0), 1);
  const std::vector<ddns_conn> c = conns();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(hex(c[0].request), hex(expected({"q9", kMacHex})));
  EXPECT_EQ(hex(c[1].request), hex(expected2({"q9", kMacHex})));
  for (const ddns_conn& x : c) {
    EXPECT_EQ(x.addr, addr("127.0.0.3"));
    EXPECT_EQ(x.port, kPort);
  }
  // Asked again once enciphered: a failure.
  answer_with({cipher_answer(3, kServer, kPort)});
  // A request already enciphered and answered 3 ends in failure after one connection; it is not
  // retried.
  EXPECT_EQ(q9_ddns_exchange("127.0.0.3", kPort, kMac, 8000, 1), 0);
  EXPECT_EQ(conns().size(), 1u);
  answer_with({plain_answer(7, kServer, kPort)});
  EXPECT_EQ(q9_ddns_exchange("127.0.0.3", kPort, kMac, 8000, 0), 0) << "any other result";
  EXPECT_EQ(conns().size(), 1u);
}

// Result 0 naming the address and port just used ends the exchange with 1. A different address or
// port makes the client connect there and ask again.
TEST_F(DdnsQ9, ExchangeRedirections) {
  // The server just used: success, no further connection.
  for (int cipher : {0, 1}) {
    answer_with({cipher ? cipher_answer(0, kServer, kPort) : plain_answer(0, kServer, kPort)});
    EXPECT_EQ(q9_ddns_exchange("127.0.0.3", kPort, kMac, 8000, cipher), 1);
    EXPECT_EQ(conns().size(), 1u);
  }
  // Another address, then another port: one further exchange each, with the
  // same cipher flag.
  for (int cipher : {0, 1}) {
    auto ans = [&](int result, const uint8_t* ip, int port) {
      return cipher ? cipher_answer(result, ip, port) : plain_answer(result, ip, port);
    };
    answer_with({ans(0, kOther, 9100), ans(0, kOther, 9200), ans(0, kOther, 9200)});
    EXPECT_EQ(q9_ddns_exchange("127.0.0.3", kPort, kMac, 8000, cipher), 1);
    const std::vector<ddns_conn> c = conns();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1].addr, addr("127.0.0.6"));
    EXPECT_EQ(c[1].port, 9100);
    EXPECT_EQ(c[2].port, 9200);
    // Byte 4 of every request is the header's cipher flag, so each redirected request keeps the
    // flag it started with.
    for (const ddns_conn& x : c) EXPECT_EQ(static_cast<uint8_t>(x.request[4]), cipher);
  }
  // A chain without end is followed three times.
  answer_with({plain_answer(0, kOther, 9101), plain_answer(0, kOther, 9102), plain_answer(0, kOther, 9103),
               plain_answer(0, kOther, 9104), plain_answer(0, kServer, kPort)});
  // After the first connection the client follows three redirections, four connections in all, and
  // then gives up with 0. The fifth queued answer is never asked for.
  EXPECT_EQ(q9_ddns_exchange("127.0.0.3", kPort, kMac, 8000, 0), 0);
  EXPECT_EQ(conns().size(), 4u);
  // A redirection far away is refused by the board's policy.
  const uint8_t far[4] = {192, 0, 2, 1};
  answer_with({plain_answer(0, far, kPort)});
  testing::internal::CaptureStderr();
  // The far redirection fails at connect, so only the first connection is recorded, and the
  // exchange returns 0.
  EXPECT_EQ(q9_ddns_exchange("127.0.0.3", kPort, kMac, 8000, 0), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("connection to 192.0.2.1:9000 refused"), std::string::npos);
  EXPECT_EQ(conns().size(), 1u);
}

TEST_F(DdnsQ9, AnswersTakenOnlyWhenTheirBytesAreThere) {
  const std::string good = cipher_answer(0, kServer, kPort);
  std::string long_length = good;
  // good's length field becomes 82, while only the 18 bytes it was built with arrive.
  long_length[1] = static_cast<char>(66 + 16);  // claims one block more than came
  std::string odd = good;
  // 58 minus the 2-byte CRC leaves 56, which isn't a whole number of blocks.
  odd[1] = static_cast<char>(66 - 8);  // not whole blocks
  // One block that deciphers to the body and five bytes of 7: no padding.
  std::string garbled;
  {
    // 11 body bytes and five 7s make one 16-byte block. Only the first of the two enciphered
    // blocks is kept, so deciphering ends on bytes that don't form valid padding.
    const std::string body = answer_body(0, kServer, kPort) + std::string(5, 7);
    uint8_t ct[32];
    int n = sizeof ct;
    EXPECT_EQ(seed_encrypt_buffer(ct, &n, u8(body), 16), 0);
    const std::string c(reinterpret_cast<char*>(ct), 16);
    garbled = header_net_ddns_q9(18, 1) + c + crc_be(c);
  }
  std::string bad_crc = plain_answer(0, kServer, kPort);
  bad_crc[17] ^= 1;
  struct row {
    std::string answer;
    int cipher;
    int result;
  };
  // Short (17 of 18 bytes), empty, overlong-claimed, odd-sized, badly padded and cut enciphered
  // answers all give 0 after one connection. The well-formed enciphered answer gives 1, and a
  // plain answer with a wrong body CRC is still accepted.
  const row rows[] = {
      {plain_answer(0, kServer, kPort).substr(0, 17), 0, 0},
      {"", 0, 0},
      {long_length, 1, 0},
      {odd, 1, 0},
      {garbled, 1, 0},
      {good.substr(0, 20), 1, 0},
      {good, 1, 1},
      {bad_crc, 0, 1},  // traced, not refused
  };
  for (const row& r : rows) {
    answer_with({r.answer});
    EXPECT_EQ(q9_ddns_exchange("127.0.0.3", kPort, kMac, 8000, r.cipher), r.result) << hex(r.answer);
    EXPECT_EQ(conns().size(), 1u);
  }
}

TEST_F(DdnsQ9, UpdateUsesTheHostElseTheFallback) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // The MAC is put into the system configuration because update_q9_ddns takes it from there, not
  // from an argument.
  std::memcpy(getconf_system_ptr()->mac, kMac, 6);
  testing::internal::CaptureStderr();
  EXPECT_EQ(update_q9_ddns(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("connection to 203.0.113.90:9000 refused"), std::string::npos);
  EXPECT_TRUE(conns().empty());
  sim_dns_set(Q9_DDNS_HOST, addr("127.0.0.3"));
  answer_with({cipher_answer(0, kServer, kPort)});
  EXPECT_EQ(update_q9_ddns(), 1);
  const std::vector<ddns_conn> c = conns();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].addr, addr("127.0.0.3"));
  EXPECT_EQ(c[0].port, Q9_DDNS_PORT);
  EXPECT_EQ(hex(c[0].request), hex(expected2({"q9", kMacHex})));
}

}  // namespace
