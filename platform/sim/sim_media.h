// Camera material of the simulated codec chip: MPEG-4 Part 2 clips and tones
// made by scripts/make-sim-media.sh with ffmpeg (one distinguishable picture
// per camera), cut into pictures; the tones coded as IMA ADPCM blocks; and the
// packets the chip's encoder delivers, in the codec's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which clip: camera, video standard (0 NTSC, 1 PAL), size class (0 full D1,
// 1 half D1, 2 CIF), frame interval (full rate / interval) and quality class
// (0 best .. 3).
struct sim_clip_key {
  int ch = 0;
  int std = 0;
  int size_class = 2;
  int interval = 1;
  int quality = 1;
};

// One coded picture: the elementary-stream bytes of one VOP, with the
// headers that precede it in the stream (sequence, VOL, GOV, user data).
struct sim_frame {
  std::vector<uint8_t> data;
  int type = 0;       // 1 I, 2 P, 3 B
  int pts_delay = 0;  // picture times from decoding to presentation: an I or P
                      // picture followed by n B pictures n + 1, a B picture 0
};

// Pictures in coding order: closed groups of 13 (I P B B P B B P B B P B B),
// the sequence and VOL headers in front of every I-frame.
struct sim_clip {
  std::vector<sim_frame> frames;  // the first one is an I-frame
  int width = 0, height = 0;
};

// IMA ADPCM block form of the recorded audio: 8 kHz mono, 2052-byte blocks of
// 4097 samples (a 4-byte header and 2048 bytes of 4-bit codes).
constexpr int kSimAdpcmBlock = 2052;
constexpr int kSimAdpcmSamples = 4097;
constexpr int kSimAudioRate = 8000;
// Bytes between the packet header and the ADPCM block of an audio packet.
constexpr int kSimAudioPad = 28;

// Folder of the clips: DVR_SIM_MEDIA, else the build's media folder.
std::string sim_media_dir();
// The clip for a key, loaded from the media folder (made there with the
// script when missing; that takes a moment).  Null when it cannot be had.
std::shared_ptr<const sim_clip> sim_media_clip(const sim_clip_key& key);
// The clip when it is loaded already, else null (never blocks).
std::shared_ptr<const sim_clip> sim_media_clip_cached(const sim_clip_key& key);
// Makes the clips of `keys` that are missing, up to `jobs` at a time, and
// loads them; the number of keys whose clip is then loaded.  (For tests
// about to use many clips that the build does not make.)
int sim_media_prepare(const std::vector<sim_clip_key>& keys, int jobs);
// The camera's tone as ADPCM blocks (kSimAdpcmBlock bytes each); null when
// it cannot be had.
std::shared_ptr<const std::vector<uint8_t>> sim_media_audio(int ch);
std::shared_ptr<const std::vector<uint8_t>> sim_media_audio_cached(int ch);

// Cuts an MPEG-4 Part 2 elementary stream into pictures (in coding order,
// with their presentation delays).
std::vector<sim_frame> sim_split_m4v(const uint8_t* data, size_t n);
// Codes 16-bit PCM as IMA ADPCM blocks; a last partial block is dropped.
std::vector<uint8_t> sim_ima_adpcm_encode(const int16_t* pcm, size_t samples);

// Packets as the chip delivers them (every 16-bit word with its bytes
// swapped): the 32-byte header (start code, PTS, DTS for video, packet
// length and picture type), then the data; zeros follow up to a multiple of
// 32 bytes (the chip's unit), outside the packet length.  The recorder fills
// in the time and format bits.
std::vector<uint8_t> sim_video_packet(int ch, const uint8_t* es, size_t n, int pict_type, uint64_t pts, uint64_t dts);
// The ADPCM block follows kSimAudioPad zero bytes after the header.
std::vector<uint8_t> sim_audio_packet(int ch, const uint8_t* block, size_t n, uint64_t pts);
// Swaps the two bytes of every 16-bit word (n rounded down to even).
void sim_swap16(uint8_t* p, size_t n);
