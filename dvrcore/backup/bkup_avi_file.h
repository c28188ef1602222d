// The AVI container of the AVI backup: one file per camera and period, which
// plays on a PC with an MPEG-4 decoder for "DX50" and an IMA ADPCM decoder.
// Little-endian RIFF throughout:
//
//   0    "RIFF" <file length - 8> "AVI "
//   12   "LIST" <296, 400 with audio> "hdrl"
//   24     "avih" 56 {us per frame, 0, 0, 0x110, total frames (48), 0,
//                     streams 2|3, 0, width, height, 16 zero bytes}
//   88     "LIST" 116 "strl" video: "strh" 56 {"vids" "dx50" ... scale (128),
//                     rate (132) ...}, "strf" 40 BITMAPINFOHEADER "DX50"
//   212    with audio: "LIST" 96 "strl" "strh" 56 {"auds" ...}, "strf" 20
//                     (IMA ADPCM 8 kHz mono, blocks of 2052 bytes, 4097 samples)
//   212|316 "LIST" 96 "strl" caption: "strh" 56 {"txts" "draw" ... scale
//                     (252|356), rate (256|360) ...}, "strf" 4 {4},
//                     "strn" 7 "TORVALE" and a blank
//   316|420 "LIST" <movi length> "movi", then the chunks back to back:
//          "00dc" video (the payload swapped back into stream order, trailing
//          zero bytes dropped; an empty one for a frame slot the recording
//          skipped), "01wb" audio (the ADPCM block), "01dc"|"02dc" the
//          caption "CAM nn yyyy-mm-dd hh:mm:ss" with its NUL
//   then 1-4 zero bytes, "idx1" and 16 bytes per chunk {id, flags 0x10 for
//          I-frames, audio and captions, offset from the "movi" id, length}.
//
// No pad byte follows a chunk of odd length (captions are 27 bytes): the
// index gives every chunk's exact place, and the players follow it.  The
// index entries are collected in a temporary file beside the AVI file and
// copied behind the chunks when the file is finished, 4096 entries at a
// time, so memory does not grow with a recording's length.
//
// Headers, chunk headers and index entries are assembled in one header
// buffer, packets are swapped into one frame buffer: two buffers of
// AVI_BUFFER_SIZE bytes shared by every channel's file.  All of it runs on
// the backup task only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr uint32_t AVI_BUFFER_SIZE = 262144;
constexpr uint32_t AVI_INDEX_ENTRY = 16;
constexpr uint32_t AVI_INDEX_COPY_ENTRIES = 4096;  // entries copied at a time
constexpr uint32_t AVI_CAPTION_LENGTH = 27;        // "CAM nn yyyy-mm-dd hh:mm:ss" and its NUL

// Layout offsets.
constexpr long AVI_RIFF_LENGTH_AT = 4;
constexpr long AVI_TOTAL_FRAMES_AT = 48;
constexpr long AVI_VIDEO_SCALE_AT = 128;
constexpr long AVI_VIDEO_RATE_AT = 132;
constexpr long AVI_CAPTION_SCALE_AT = 252;  // + AVI_AUDIO_LIST_BYTES with audio
constexpr long AVI_CAPTION_RATE_AT = 256;
constexpr long AVI_AUDIO_LIST_BYTES = 104;
constexpr long AVI_MOVI_AT = 316;  // + AVI_AUDIO_LIST_BYTES with audio

// Kinds of a chunk (the index entry scratch).
enum avi_chunk_kind : int { AVI_CHUNK_VIDEO = 0, AVI_CHUNK_AUDIO = 1, AVI_CHUNK_CAPTION = 2 };

// One camera's AVI output: the file being written and the clocks that place
// its frames.  Cleared at the start of every AVI backup.
struct avi_channel {
  int32_t file_index = 0;  // of the current file in its folder, 0..9999
  int32_t width = 0;
  int32_t height = 0;
  int32_t video_chunks = 0;
  int32_t audio_chunks = 0;
  int32_t caption_chunks = 0;
  int32_t audio = 0;            // the file has an audio stream
  int32_t video = 0;            // the file has a video stream (always, once begun)
  int64_t byte_count = 0;       // bytes counted for the file (put_avi_chunks' results)
  int32_t last_video_time = 0;  // of the last video packet written
  FILE* avi = nullptr;
  FILE* sami = nullptr;
  FILE* tmp = nullptr;  // the index entries until the file is finished
  std::string avi_path, sami_path, tmp_path, folder_path;
  int32_t movi_pending = 0;  // the movi list header is still to be written
  struct {
    int kind;  // avi_chunk_kind
    uint32_t length;
    uint32_t offset;  // from the "movi" id
    bool key;         // flags 0x10
  } entry{};
  int64_t avi_pos = 0;        // bytes written to the AVI file so far
  long movi_length_at = 0;    // where the movi list's length lies
  int32_t caption_sec = 0;    // the second the SAMI captions show
  int32_t start_time = 0;     // of the file's first frame
  int32_t iframe_time = 0;    // of the channel's last I-frame
  int64_t media_since_i = 0;  // 90 kHz ticks since that I-frame
};

// The two shared buffers.  Allocating twice keeps the first; 0 or -1.
int avi_buffers_alloc();
void avi_buffers_free();
bool avi_buffers_ready();
uint8_t* avi_frame_buffer();

// The header buffer's small routines: back to its start, its length so far,
// a four-character code, an n-byte little-endian number (n 1, 2 or 4), a
// number stored over bytes already put, and its first n bytes written to a
// file (0 or -1).  Nothing is put past the buffer's end.
void avi_hb_reset();
uint32_t avi_hb_length();
void avi_hb_fourcc(const char* code);
void avi_hb_put(uint32_t value, int n);
void avi_hb_store(uint32_t at, uint32_t value, int n);
int avi_hb_write(FILE* f, uint32_t n);

// Copies n bytes of stored data swapping every 16-bit word back into stream
// order (mid_util_avpacket's copy_swapped_pairs; readable: what the source
// holds, at least n).
void swap16_copy(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t readable);

// "RIFF", a length to be patched, "AVI ".  0 or -1.
int write_riff_head(avi_channel* ch);
// The header list (main header, video list, audio list with ch->audio, the
// caption list) for the video standard `video_std` (0 NTSC, 1 PAL); its
// length, or -1 when it could not be written.
int write_hdrl(avi_channel* ch, int video_std);
// Writes the chunks of one packet (header: its stored header; data: its
// stored payload, readable bytes `readable`) with their index entries: for
// a video packet first the empty frame slots the recording skipped (each
// with its caption), then the frame, its caption and the SAMI line; for an
// audio packet its block when the file has an audio stream.  The bytes to
// count for the file (its growth, 16 per index entry, the SAMI line), or -1
// when a write failed.
int64_t put_avi_chunks(avi_channel* ch, const uint8_t* data, uint32_t readable, const uint8_t* header);
// Appends the entry of the scratch to the temporary index.  16, or -1.
int write_index_entry(avi_channel* ch);
// Finishes the file (zero bytes to a multiple of 4, total frames, movi
// length, the index, RIFF length, the scales and rates) and closes the AVI,
// SAMI and temporary index files, removing the last.  0, or -1 when a step
// failed (every file is closed all the same).
int close_avi_file(int channel, avi_channel* ch);
