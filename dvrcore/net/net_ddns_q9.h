// Q9's DDNS client.  Recorders built for the customer firm Q9 register their
// MAC address with Q9's own DDNS service besides the maker's: a small binary
// message over TCP, answered with a result and the address and port of the
// server that is to serve the recorder.  The service may redirect the
// recorder to another server, or ask for the message again enciphered
// (SEED in CBC mode, with a key and initialisation vector the service
// shares: Q9_SEED_KEY and Q9_SEED_IV of the factory settings, never traced).
//
// Messages, all numbers big-endian:
//   request, 63 bytes: length 56 (bytes after the 7-byte header), version 1,
//     0, cipher flag 0, header CRC over bytes 0-4, command '!' at 7, zeros,
//     the MAC address at 55-60, body CRC over bytes 7-60;
//   enciphered request: the same header with cipher flag 1 and length c + 2,
//     the body (bytes 7-60) enciphered (c = 64 bytes), CRC of the ciphertext;
//   answer, 18 bytes when plain: length 11, version, 0, flag, header CRC,
//     command, result (0 success, 3 wants the enciphered request), the
//     serving server's IPv4 address and port, body CRC.  An enciphered
//     answer's body deciphers into answer bytes 7 on.
//
// Runs only on the DDNS task's thread.
#pragma once

#include <cstdint>

constexpr const char* Q9_DDNS_HOST = "ddns.q9-dvr.net";
constexpr uint32_t Q9_DDNS_FALLBACK = 0xCB00715A;  // 203.0.113.90
constexpr int Q9_DDNS_PORT = 9000;
constexpr int Q9_TIMEOUT_S = 10;  // receive and send

constexpr int Q9_HEADER_SIZE = 7;
constexpr int Q9_PACKET_SIZE = 63;  // the plain request
constexpr int Q9_BODY_SIZE = 54;    // bytes 7-60 of the plain request
constexpr int Q9_CIPHER_BODY_SIZE = 64;
constexpr int Q9_CIPHER_PACKET_SIZE = Q9_HEADER_SIZE + Q9_CIPHER_BODY_SIZE + 2;
constexpr int Q9_ANSWER_SIZE = 18;  // a plain answer
constexpr int Q9_ANSWER_LENGTH = 11;
constexpr int Q9_RECV_MAX = 1024;  // an enciphered answer
constexpr uint8_t Q9_VERSION = 1;
constexpr uint8_t Q9_CMD_REGISTER = '!';
constexpr int Q9_MAC_OFFSET = 55;
constexpr int Q9_RESULT_OK = 0;
constexpr int Q9_RESULT_WANTS_CIPHER = 3;
// Redirections followed at most (the protocol sets no bound).
constexpr int Q9_MAX_REDIRECTS = 3;

// Results of the cipher calls besides 0 (done).
constexpr int SEED_ERR_ARGUMENT = 1;  // an argument is missing
constexpr int SEED_ERR_SPACE = 2;     // the output does not fit
constexpr int SEED_ERR_PADDING = 3;   // the ciphertext's length or padding is wrong

// One registration with Q9's service (its host, else its fallback address,
// port 9000, enciphered from the start); 1 on success, else 0.
int update_q9_ddns();
// One exchange with the server at `server` (dotted text) and `port`,
// following redirections and the request for encipherment; 1 on success,
// else 0.
int q9_ddns_exchange(const char* server, int port, const uint8_t mac[6], int rec_port, int cipher);
// Fills the plain 63-byte request; the recorder port is not stored in it.
void make_q9_ddns_packet(uint8_t packet[Q9_PACKET_SIZE], const uint8_t mac[6], int rec_port);
// X.25 CRC-16 (reflected 0x8408, initial 0xFFFF, complemented): 0x906E for
// "123456789", 0 for nothing.  Stored high byte first.
uint16_t calc_crc16(const uint8_t* data, int len);

// SEED-CBC over a whole buffer with the shared key and IV, padding (1 to 16
// bytes each holding the count) added or checked and removed.  *out_len
// holds out's size on entry and the bytes written on return.  0, or one of
// the SEED_ERR_ codes.
int seed_encrypt_buffer(uint8_t* out, int* out_len, const uint8_t* in, int in_len);
int seed_decrypt_buffer(uint8_t* out, int* out_len, const uint8_t* in, int in_len);
int seed_crypt_buffer(bool encrypt, uint8_t* out, int* out_len, const uint8_t* in, int in_len);
