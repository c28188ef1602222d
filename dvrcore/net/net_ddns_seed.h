// The SEED block cipher (RFC 4269): 128-bit blocks, a 128-bit key, sixteen
// Feistel rounds.  Q9's DDNS service speaks it in CBC mode
// (net_ddns_q9.h); this unit is the bare block cipher.
#pragma once

#include <cstdint>

constexpr int SEED_BLOCK_SIZE = 16;
constexpr int SEED_KEY_SIZE = 16;
constexpr int SEED_ROUNDS = 16;

// The round keys of one key: two 32-bit words per round.
struct seed_key_schedule {
  uint32_t k[2 * SEED_ROUNDS];
};

void seed_set_key(const uint8_t key[SEED_KEY_SIZE], seed_key_schedule* ks);
// One block; `in` and `out` may be the same buffer.
void seed_encrypt_block(const seed_key_schedule& ks, const uint8_t in[SEED_BLOCK_SIZE], uint8_t out[SEED_BLOCK_SIZE]);
void seed_decrypt_block(const seed_key_schedule& ks, const uint8_t in[SEED_BLOCK_SIZE], uint8_t out[SEED_BLOCK_SIZE]);
