#include "net_ddns_seed.h"

#include <array>

#include "plat_endian.h"

namespace {

// The field of the S-boxes: GF(2^8) modulo x^8 + x^6 + x^5 + x + 1.
constexpr unsigned kFieldPoly = 0x163;

constexpr uint8_t gf_mul(unsigned a, unsigned b) {
  unsigned r = 0;
  while (b) {
    if (b & 1) r ^= a;
    b >>= 1;
    a <<= 1;
    if (a & 0x100) a ^= kFieldPoly;
  }
  return static_cast<uint8_t>(r);
}

constexpr uint8_t gf_pow(unsigned x, unsigned e) {
  unsigned r = 1;
  while (e) {
    if (e & 1) r = gf_mul(r, x);
    x = gf_mul(x, x);
    e >>= 1;
  }
  return static_cast<uint8_t>(r);
}

// An 8x8 bit matrix over GF(2), given by the image of each input bit
// (index 0 = least significant bit).
using bit_matrix = std::array<uint8_t, 8>;

constexpr uint8_t apply(const bit_matrix& m, uint8_t v) {
  uint8_t r = 0;
  for (int b = 0; b < 8; ++b)
    if (v >> b & 1) r ^= m[b];
  return r;
}

// The S-boxes: S1(x) = A1 . x^247 + 169 and S2(x) = A2 . x^251 + 56.
constexpr bit_matrix kA1 = {0x2C, 0xD0, 0x69, 0xC2, 0x41, 0x44, 0x58, 0xE2};
constexpr bit_matrix kA2 = {0xD0, 0x2A, 0xE1, 0x2C, 0x21, 0x30, 0xA2, 0x6C};

constexpr std::array<uint8_t, 256> make_sbox(const bit_matrix& a, unsigned e, uint8_t c) {
  std::array<uint8_t, 256> s{};
  for (unsigned x = 0; x < 256; ++x) s[x] = static_cast<uint8_t>(apply(a, gf_pow(x, e)) ^ c);
  return s;
}

constexpr std::array<uint8_t, 256> kS1 = make_sbox(kA1, 247, 169);
constexpr std::array<uint8_t, 256> kS2 = make_sbox(kA2, 251, 56);
static_assert(kS1[0] == 0xA9 && kS1[1] == 0x85 && kS2[0] == 0x38 && kS2[1] == 0xE8, "S-box generation");

// Masks of the G function.
constexpr uint8_t kM0 = 0xFC, kM1 = 0xF3, kM2 = 0xCF, kM3 = 0x3F;

uint32_t g_fn(uint32_t x) {
  const uint8_t y0 = kS1[x & 0xFF], y1 = kS2[x >> 8 & 0xFF], y2 = kS1[x >> 16 & 0xFF], y3 = kS2[x >> 24];
  const uint32_t z0 = (y0 & kM0) ^ (y1 & kM1) ^ (y2 & kM2) ^ (y3 & kM3);
  const uint32_t z1 = (y0 & kM1) ^ (y1 & kM2) ^ (y2 & kM3) ^ (y3 & kM0);
  const uint32_t z2 = (y0 & kM2) ^ (y1 & kM3) ^ (y2 & kM0) ^ (y3 & kM1);
  const uint32_t z3 = (y0 & kM3) ^ (y1 & kM0) ^ (y2 & kM1) ^ (y3 & kM2);
  return z3 << 24 | z2 << 16 | z1 << 8 | z0;
}

// Round constants: the golden-ratio word rotated left by the round index.
constexpr uint32_t kGolden = 0x9E3779B9;
constexpr uint32_t round_constant(int i) { return i == 0 ? kGolden : (kGolden << i | kGolden >> (32 - i)); }

// The round function on the right half (c, d) with round key (k0, k1); the
// result xors into the left half.
void f_fn(uint32_t c, uint32_t d, uint32_t k0, uint32_t k1, uint32_t* out0, uint32_t* out1) {
  const uint32_t a = c ^ k0;
  uint32_t t1 = g_fn(a ^ d ^ k1);
  uint32_t t0 = g_fn(a + t1);
  t1 = g_fn(t1 + t0);
  t0 += t1;
  *out0 = t0;
  *out1 = t1;
}

// Sixteen rounds with the round keys in the given order (decryption takes
// them backwards).
void crypt(const seed_key_schedule& ks, bool decrypt, const uint8_t in[SEED_BLOCK_SIZE], uint8_t out[SEED_BLOCK_SIZE]) {
  uint32_t l0 = get_be32(in), l1 = get_be32(in + 4), r0 = get_be32(in + 8), r1 = get_be32(in + 12);
  for (int i = 0; i < SEED_ROUNDS; ++i) {
    const int r = decrypt ? SEED_ROUNDS - 1 - i : i;
    uint32_t f0, f1;
    f_fn(r0, r1, ks.k[2 * r], ks.k[2 * r + 1], &f0, &f1);
    const uint32_t n0 = l0 ^ f0, n1 = l1 ^ f1;
    l0 = r0;
    l1 = r1;
    r0 = n0;
    r1 = n1;
  }
  // The last round does not swap the halves.
  put_be32(out, r0);
  put_be32(out + 4, r1);
  put_be32(out + 8, l0);
  put_be32(out + 12, l1);
}

}  // namespace

void seed_set_key(const uint8_t key[SEED_KEY_SIZE], seed_key_schedule* ks) {
  uint32_t k0 = get_be32(key), k1 = get_be32(key + 4), k2 = get_be32(key + 8), k3 = get_be32(key + 12);
  for (int i = 0; i < SEED_ROUNDS; ++i) {
    const uint32_t kc = round_constant(i);
    ks->k[2 * i] = g_fn(k0 + k2 - kc);
    ks->k[2 * i + 1] = g_fn(k1 - k3 + kc);
    if (i % 2 == 0) {  // k0||k1 rotated right by 8 bits
      const uint32_t t = k0;
      k0 = k0 >> 8 | k1 << 24;
      k1 = k1 >> 8 | t << 24;
    } else {  // k2||k3 rotated left by 8 bits
      const uint32_t t = k2;
      k2 = k2 << 8 | k3 >> 24;
      k3 = k3 << 8 | t >> 24;
    }
  }
}

void seed_encrypt_block(const seed_key_schedule& ks, const uint8_t in[SEED_BLOCK_SIZE], uint8_t out[SEED_BLOCK_SIZE]) {
  crypt(ks, false, in, out);
}

void seed_decrypt_block(const seed_key_schedule& ks, const uint8_t in[SEED_BLOCK_SIZE], uint8_t out[SEED_BLOCK_SIZE]) {
  crypt(ks, true, in, out);
}
