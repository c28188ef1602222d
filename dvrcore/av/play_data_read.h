// The playback data reader: the thread that turns a playback position into a
// stream of frames for the player task.
//
// The player tells it where to start (a time and a channel mask, or a backup
// file), at which speed and for which channels (send_drcmd).  The reader
// finds the first video I-frame through the record index, reads the stored
// packets from MPEG_STREAM of the recording disks (or from a backup stream
// file) and puts them, cut into frame buffers, into the full side of the
// frame queue:
//  - at speed 1 every packet of the active channels in file order, and the
//    audio of every channel;
//  - at any other speed (2 to 64 forward, -1 and -2 to -64 backward) only
//    I-frames, picked from the index so that each channel shows one I-frame
//    per gop_interval_table[channels - 1] x |speed| microseconds.
// It follows the recording across hours and recording disks, never reads
// past the offset the writer has reached in the file being written, and
// ends every stretch with an end-of-data frame (FRM_INFO_EOS), after which it
// waits for the next flush.
//
// Frame queue messages (io_queue, dvr_message-shaped): {buffer, length,
// flags, sync code} (frame_msg, play_frame_of/play_message_of).  A video
// packet is cut into pieces: the first holds the 32-byte header and up to
// 65,504 data bytes, each later one up to 65,536; flags are the channel,
// FRM_INFO_LAST on the piece that completes the packet, and FRM_INFO_FLUSH
// with the flush's sync code on the first piece after a flush.  An audio
// packet is one buffer with FRM_INFO_LAST.  The end of data is a buffer of
// length 0 with FRM_INFO_EOS and the pending sync code (it answers a flush
// that found nothing and every close).
//
// Stored packets occupy whole 32-byte units in a stream file: a frame holds
// pkt_frame_length bytes, the next header follows pkt_stored_length bytes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hal_codec_at2041_dec.h"
#include "mid_dbman_api.h"
#include "mid_util_channels.h"
#include "mid_util_queue.h"

class plat_sema;

// Frame message flags beside FRM_INFO_LAST (hal_codec_at2041_dec.h); the
// kind of a message is flags & FRM_INFO_KIND.
constexpr uint32_t FRM_INFO_FLUSH = 0x1000;  // first frame after a flush; `sync` answers it
constexpr uint32_t FRM_INFO_EOS = 0x2000;    // end of data, no frame in the buffer
constexpr uint32_t FRM_INFO_KIND = 0xF000;
constexpr uint32_t FRM_INFO_CHANNEL = 0x000F;

// The frame buffers: 65,536 bytes of frame data and the 6 bytes the decoder
// write appends.
constexpr int PLAY_FRAME_BUFS = 20;
constexpr uint32_t PLAY_FRAME_DATA = 65536;
constexpr uint32_t PLAY_FRAME_BUF_SIZE = PLAY_FRAME_DATA + 6;
// Data bytes of a video packet's first piece (behind its header).
constexpr uint32_t PLAY_FIRST_PIECE_DATA = PLAY_FRAME_DATA - 32;

// A frame message and its queue form.
inline dvr_message play_message_of(const frame_msg& f) {
  return dvr_message{reinterpret_cast<uintptr_t>(f.buf), f.len, f.flags, f.sync};
}
inline frame_msg play_frame_of(const dvr_message& m) {
  return frame_msg{reinterpret_cast<uint8_t*>(m.id), static_cast<uint32_t>(m.p1), static_cast<uint32_t>(m.p2),
                   static_cast<uint32_t>(m.p3)};
}

// Reader commands.
constexpr uint32_t PCMD_FLUSH = 3;         // a new position (flush_req)
constexpr uint32_t PCMD_CHANGE_SPEED = 4;  // {speed}
constexpr uint32_t PCMD_AV_CHANNEL = 5;    // av_channel_req
constexpr uint32_t PCMD_CLOSE = 8;         // flush_req, only its sync code is read

// Where a flush starts: play_mode 0 the recording disks, 1 a backup file.
constexpr uint32_t PLAY_MODE_DISKS = 0;
constexpr uint32_t PLAY_MODE_BACKUP = 1;

// The player's request of a flush or a close: 40 words.
struct flush_req {
  uint32_t ch_mask;               // channels to deliver
  int32_t audio_ch;               // -1 none
  int32_t speed;                  // 1 normal, 2..64, -1, -2..-64
  int32_t num_ch;                 // bits set in ch_mask
  int32_t tile_ch[DVR_CHANNELS];  // channels in tile order, -1 none
  uint32_t sync_code;             // 1 to 255: answered by FRM_INFO_FLUSH or FRM_INFO_EOS
  uint32_t play_mode;             // PLAY_MODE_DISKS or PLAY_MODE_BACKUP
  char backup_path[64];           // "<mount point>/<name>.bu" (backup only)
  int32_t sec, usec;              // where to start
};
static_assert(sizeof(flush_req) == 160, "flush_req is 40 words");
static_assert(offsetof(flush_req, tile_ch) == 16, "flush_req layout");
static_assert(offsetof(flush_req, sync_code) == 80, "flush_req layout");
static_assert(offsetof(flush_req, backup_path) == 88, "flush_req layout");
static_assert(offsetof(flush_req, sec) == 152, "flush_req layout");

// The A/V-channel command's words.
struct av_channel_req {
  uint32_t ch_mask;
  int32_t audio_ch;
  int32_t num_ch;
};

// Microseconds between two I-frames of one channel at speed 1, by the
// number of active channels (1 to 16).
extern const int32_t gop_interval_table[16];

// A time {seconds, microseconds}.
struct drm_tv {
  int32_t sec;
  int32_t usec;
};
// a - b in microseconds; whole-second differences beyond +-2147 s give
// +-2147483647.
int32_t usec_diff(const drm_tv& a, const drm_tv& b);

// Starts of the thread: the frame queue and a semaphore the reader posts once
// it has set itself up.
struct data_read_args {
  io_queue* frames;
  plat_sema* start_sem;
};
// The thread body (never returns in the product).
void* data_read_task(void* args);
// Starts data_read_task on the frame queue and waits until it has set itself
// up.  0, or -1 when it cannot start (traced).
int data_read_start(io_queue* frames);

// Called on the player task.  PCMD_FLUSH and PCMD_CLOSE copy the 160-byte
// flush_req; PCMD_CHANGE_SPEED takes {int32 speed}; PCMD_AV_CHANNEL an
// av_channel_req.  The code stays pending until the reader takes it; a newer
// command replaces one not yet taken.  Flush and close wake an inactive
// reader; speed and channel changes take effect at its next command.
// 0, -1 for an unknown code or null data.
int send_drcmd(uint32_t code, const void* data);

// The hour start of what the reader plays from the recording disks, -1 when
// it plays a backup file or has no file open.  Any thread (the writer asks it
// before it removes the oldest hour).
int32_t get_play_hour();

// The backup device whose file the player plays (12-byte id): unmounted when
// its playback ends.  Set by the player before it flushes to a backup file.
void drm_set_backup_device(const uint8_t* id);

// The backup file path of a flush: "<mount>/<name>.bu" into out[64].  -1 (out
// empty) when it does not fit in 64 characters, when the mount point is
// empty (no device attached), or when the name (a file of the medium,
// relative to its mount point) is empty, begins with '/' or has a "." or
// ".." component.  0.
int play_backup_path(char out[64], const char* mount, const char* name);
