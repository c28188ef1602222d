/*
 * Reads and writes fields of the stored 32-byte header, whose bytes come in swapped pairs. Each
 * accessor therefore takes a PES byte from its partner offset. Readers assemble a field by masking
 * and shifting single bytes. Writers change only their field's bits and keep the rest of each
 * byte.
 */
#include "mid_util_avpacket.h"

#include <cstring>

namespace {
inline uint32_t b(const uint8_t* h, int n) { return h[n]; }
}  // namespace

// Example: stored bytes 00 00 E3 01 give b1=00, b0=00, b3=01, b2=E3, that is 0x1E3: video, channel
// 3.
uint32_t pkt_start_code(const uint8_t* h) { return b(h, 1) << 24 | b(h, 0) << 16 | b(h, 3) << 8 | b(h, 2); }

uint32_t pkt_frame_length(const uint8_t* h) {
  // b25 gives bits 15-21, b24's high nibble bits 11-14, its low three bits bits 8-10, and b27 bits
  // 0-7. Bit 3 of b24 is skipped.
  return (b(h, 25) & 0x7F) << 15 | (b(h, 24) & 0xF0) << 7 | (b(h, 24) & 0x07) << 8 | b(h, 27);
}

// Rounds up to a multiple of 32: a length of 100 gives (131 & ~31) = 128, and a length of 96 stays
// 96.
uint32_t pkt_stored_length(const uint8_t* h) { return (pkt_frame_length(h) + 31u) & ~31u; }

uint32_t pkt_time_sec(const uint8_t* h) {
  // Two bits of b26, then seven, eight, seven and eight bits make 32. The marker bit 7 of b26, b29
  // and b31 is masked off.
  return (b(h, 26) & 0x60) << 25 | (b(h, 29) & 0x7F) << 23 | b(h, 28) << 15 | (b(h, 31) & 0x7F) << 8 | b(h, 30);
}

int pkt_picture_type(const uint8_t* h) { return h[26] & 3; }

int pkt_format_bits(const uint8_t* h) { return (h[26] >> 2) & 7; }

uint64_t pkt_pts(const uint8_t* h) {
  // h[8] bit 3 becomes bit 32 and bits 1-2 become bits 30-31. The lowest bits of h[10] and h[12]
  // are markers and drop out.
  return static_cast<uint64_t>((h[8] & 0x08) != 0) << 32 | static_cast<uint64_t>(h[8] & 0x06) << 29 |
         static_cast<uint64_t>(h[11]) << 22 | static_cast<uint64_t>(h[10] & 0xFE) << 14 |
         static_cast<uint64_t>(h[13]) << 7 | static_cast<uint64_t>(h[12]) >> 1;
}

uint32_t pkt_stamp_45k(const uint8_t* h) {
  // Each DTS piece is taken one bit lower: b19's top six bits give bits 0-5, and b15's bits 1-3
  // land in bits 29-31.
  return b(h, 19) >> 2 | b(h, 16) << 6 | (b(h, 17) & 0xFE) << 13 | b(h, 14) << 21 | (b(h, 15) & 0x0E) << 28;
}

uint64_t pkt_dts(const uint8_t* h) {
  // b15 bits 1-3 give bits 30-32, and b17 and b19 lose their lowest (marker) bit.
  return static_cast<uint64_t>((b(h, 15) >> 1) & 7) << 30 | static_cast<uint64_t>(b(h, 14)) << 22 |
         static_cast<uint64_t>(b(h, 17) >> 1) << 15 | static_cast<uint64_t>(b(h, 16)) << 7 |
         static_cast<uint64_t>(b(h, 19) >> 1);
}

void copy_swapped_pairs(uint8_t* dst, const uint8_t* src, size_t n, size_t readable) {
  size_t k = 0;
  // Eight bytes at a time: the two bytes of each 16-bit half of every word
  // change places, whatever the machine's byte order.
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  for (; k + 8 <= n; k += 8) {
    uint64_t v;
    std::memcpy(&v, src + k, 8);
    // Example: bytes 11 22 33 44 55 66 77 88 become 22 11 44 33 66 55 88 77.
    v = ((v & kLow) << 8) | ((v >> 8) & kLow);
    std::memcpy(dst + k, &v, 8);
  }
  for (; k + 4 <= n; k += 4) {
    dst[k] = src[k + 1];
    dst[k + 1] = src[k];
    dst[k + 2] = src[k + 3];
    dst[k + 3] = src[k + 2];
  }
  for (; k + 2 <= n; k += 2) {
    dst[k] = src[k + 1];
    dst[k + 1] = src[k];
  }
  // With n=5 and readable=32, dst[4] = src[5]. With n=5 and readable=5, src[4] is copied as it is.
  if (k < n) dst[k] = readable > n ? src[k + 1] : src[k];
}

bool pkt_is_av_start(const uint8_t* h) {
  // Dropping the low nibble removes the channel, so 0x1E0 to 0x1EF all match video. The end code
  // 0x1B7 becomes 0x1B0 and matches neither class.
  const uint32_t c = pkt_start_code(h) & 0xFFFFFFF0u;
  return c == PKT_VIDEO_START || c == PKT_AUDIO_START;
}

bool pkt_is_video(const uint8_t* h) { return (pkt_start_code(h) & 0xFFFFFFF0u) == PKT_VIDEO_START; }
bool pkt_is_audio(const uint8_t* h) { return (pkt_start_code(h) & 0xFFFFFFF0u) == PKT_AUDIO_START; }
bool pkt_is_end(const uint8_t* h) { return pkt_start_code(h) == PKT_END_CODE; }
bool pkt_is_iframe(const uint8_t* h) { return pkt_is_video(h) && pkt_picture_type(h) == PKT_TYPE_I; }
int pkt_channel(const uint8_t* h) { return static_cast<int>(pkt_start_code(h) & 0x0F); }

void pkt_set_format_bits(int bits, uint8_t* h) {
  h[26] = static_cast<uint8_t>((h[26] & 0xE3u) | (static_cast<uint32_t>(bits) & 7u) << 2);
}

void pkt_set_time(uint32_t t, uint8_t* h) {
  // Bits 30-31 of t go to b26 bits 5-6. Bit 7 is the marker, and bits 0-4 are kept.
  h[26] = static_cast<uint8_t>((h[26] & 0x1Fu) | ((t >> 25) & 0x60u) | 0x80u);
  h[29] = static_cast<uint8_t>(((t >> 23) & 0x7Fu) | 0x80u);
  h[28] = static_cast<uint8_t>((t >> 15) & 0xFFu);
  h[31] = static_cast<uint8_t>(((t >> 8) & 0x7Fu) | 0x80u);
  h[30] = static_cast<uint8_t>(t & 0xFFu);
}

void set_pkt_stamp_45k(uint32_t stamp, uint8_t* h) {
  // Stamp bits 0-5 go to b19 bits 2-7, and b19 bits 0-1 are kept. Each byte mirrors
  // pkt_stamp_45k's shifts.
  h[19] = static_cast<uint8_t>((h[19] & 0x03u) | (stamp & 0x3Fu) << 2);
  h[16] = static_cast<uint8_t>(stamp >> 6);
  h[17] = static_cast<uint8_t>((h[17] & 0x01u) | ((stamp >> 14) & 0x7Fu) << 1);
  h[14] = static_cast<uint8_t>(stamp >> 21);
  h[15] = static_cast<uint8_t>((h[15] & 0xF1u) | ((stamp >> 29) & 0x07u) << 1);
}

void put_end_code(uint8_t* p) {
  p[0] = 0x00;
  p[1] = 0x00;
  p[2] = 0xB7;
  p[3] = 0x01;
}
