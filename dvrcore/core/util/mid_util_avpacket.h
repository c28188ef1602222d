// The stored A/V packet: what the recorder keeps, the player, the network and
// the backup read back.  A packet is one video picture or one audio block: a
// 32-byte header and its data, exactly as the codec's encoder delivers them,
// with the recording time and the format bits filled in by the recorder.
//
// The codec delivers 16-bit little-endian words, so the header is an MPEG-2
// PES header with the two bytes of every 16-bit word swapped: stored byte 2k
// holds PES byte 2k+1.  Headers are stored, copied and backed up in that
// order; offsets below (b0..b31) are stored offsets.
//
//   b0-b3    start code: 00 00 E0+ch 01 video, 00 00 C0+ch 01 audio
//   b8-b13   PTS, 33 bits of 90 kHz (PES layout, swapped)
//   b14-b19  DTS of a video packet, the same layout one word on
//   b24-b27  packet length (22 bits, header included; the next packet starts
//            that many bytes after this header), picture type (b26 bits 0-1:
//            1 I, 2 P, 3 B), format bits (b26 bits 2-4)
//   b26-b31  recording time, seconds since 1970 (32 bits), with three marker
//            bits (b26, b29, b31 bit 7) that read 1
//
// Format bits: 0 for a channel that records no audio, else 4 | the encoder
// configuration sequence 0-3.
//
// The end code 00 00 B7 01 stands right after the last packet of recorded
// data in a stream file.
//
// Also here: the 8-byte prefix in front of every encoder record as the codec
// interface returns it (byte 0: channel << 4 | kind, 2 video, 3 audio; byte 1
// bits 4-5 the picture type of a packet's first video record, bit 3 the last
// record of a packet; bytes 2-3 the data size in 32-byte units, little-endian;
// bytes 4-7 free for the recorder's own use).  The prefix never reaches a
// stream file.
//
// All functions are pure, read and write only the bytes named, and work in
// unsigned 32/64-bit arithmetic.  Every reader of packets uses these.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PKT_HEADER_SIZE = 32;
constexpr int PKT_END_CODE_SIZE = 4;

// Start-code classes: (pkt_start_code & 0xFFFFFFF0) for video and audio, and
// the whole code of the end of recorded data.  The channel is the low 4 bits.
constexpr uint32_t PKT_VIDEO_START = 0x000001E0;
constexpr uint32_t PKT_AUDIO_START = 0x000001C0;
constexpr uint32_t PKT_END_CODE = 0x000001B7;

// Picture types.
constexpr int PKT_TYPE_I = 1;
constexpr int PKT_TYPE_P = 2;
constexpr int PKT_TYPE_B = 3;

// Format bits of a channel that records audio: PKT_FORMAT_AUDIO | sequence.
constexpr int PKT_FORMAT_AUDIO = 4;

// ---- header accessors (h: a stored 32-byte header) ----------------------------

// b1<<24 | b0<<16 | b3<<8 | b2: 0x1E0 + ch, 0x1C0 + ch, or 0x1B7.
uint32_t pkt_start_code(const uint8_t* h);
// Length of the whole packet in bytes, header included (22 bits).
uint32_t pkt_frame_length(const uint8_t* h);
// Bytes the packet's records hold: the codec hands a packet over in whole
// 32-byte units, so up to 31 bytes (zeros, not part of the packet) follow
// its length.  A stream file holds the records whole: the next packet starts
// this many bytes after this header.
uint32_t pkt_stored_length(const uint8_t* h);
// Recording time, seconds since 1970.
uint32_t pkt_time_sec(const uint8_t* h);
// 1 I, 2 P, 3 B (video packets).
int pkt_picture_type(const uint8_t* h);
// The three format bits.
int pkt_format_bits(const uint8_t* h);
// The 33-bit presentation time stamp.
uint64_t pkt_pts(const uint8_t* h);
// The decoding time stamp halved (45 kHz units, the low 32 bits).
uint32_t pkt_stamp_45k(const uint8_t* h);
// The whole decoding time stamp of a video packet: 33 bits of 90 kHz.
uint64_t pkt_dts(const uint8_t* h);
// True when the header begins a video or audio packet (stored bytes
// 00 00 Ex 01 or 00 00 Cx 01).
bool pkt_is_av_start(const uint8_t* h);

// Derived tests.
bool pkt_is_video(const uint8_t* h);
bool pkt_is_audio(const uint8_t* h);
// The end code: no packet here, the recorded data ends.
bool pkt_is_end(const uint8_t* h);
// A video packet with picture type 1.
bool pkt_is_iframe(const uint8_t* h);
// Camera channel of a video or audio packet (low 4 bits of the start code).
int pkt_channel(const uint8_t* h);

// Copies n bytes of stored data swapping the two bytes of every 16-bit word
// back into stream order.  Of an odd last byte the partner is taken when the
// source holds it (readable > n: the codec's records hold the packet rounded
// up to 32-byte units), else the byte itself.  Never reads past
// src + readable (readable >= n).
void copy_swapped_pairs(uint8_t* dst, const uint8_t* src, size_t n, size_t readable);

// ---- header writers (the recorder's) ------------------------------------------

// b26 = (b26 & 0xE3) | (bits & 7) << 2: the picture type and the time bits stay.
void pkt_set_format_bits(int bits, uint8_t* h);
// Writes t into b26 (bits 5-6), b28, b29, b30, b31 with the marker bits set;
// b26 bits 0-4 (picture type, format bits) stay.  Written after the format
// bits.
void pkt_set_time(uint32_t t, uint8_t* h);
// Writes the halved decoding time stamp (the inverse of pkt_stamp_45k): the
// DTS becomes stamp << 1 with its lowest bit and the marker bits kept.
void set_pkt_stamp_45k(uint32_t stamp, uint8_t* h);
// Stores 00 00 B7 01 at p.
void put_end_code(uint8_t* p);

// ---- encoder record prefix (p: the record's 8 bytes) --------------------------

constexpr int REC_PREFIX_SIZE = 8;
constexpr int REC_KIND_VIDEO = 2;
constexpr int REC_KIND_AUDIO = 3;

inline int rec_prefix_kind(const uint8_t* p) { return p[0] & 0x0F; }
inline int rec_prefix_channel(const uint8_t* p) { return p[0] >> 4; }
inline int rec_prefix_picture_type(const uint8_t* p) { return (p[1] >> 4) & 3; }
inline bool rec_prefix_last(const uint8_t* p) { return (p[1] & 0x08) != 0; }
// Data bytes of the record (size word x 32).
inline uint32_t rec_prefix_data_size(const uint8_t* p) {
  return 32u * (static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[3]) << 8);
}
