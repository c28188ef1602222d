// The player task: the thread that plays recordings.  It takes one command at
// a time from the player's command slot, changes the player state, re-arms or
// closes the data reader, sets the decoder's trick mode and, while playing,
// hands one frame after the other from the frame queue to the decoder.  The
// decoder write blocks while the decoder is full: that back-pressure paces
// playback at every speed.  It also keeps the playback clock on the screen.
//
// All player state lives in one record, `pi` (player_info), shared with the
// player interface (play_api.h, controller thread), the black-screen task and
// the playback OSD.  Scalars other threads read are atomics; the task is
// their only writer apart from the fields the interface fills before it
// posts a command.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "hal_codec_at2041_dec.h"
#include "mid_util_channels.h"
#include "mid_util_queue.h"
#include "plat_wait.h"
#include "play_data_read.h"

// Command codes of the slot.
enum player_cmd_code : uint32_t {
  cmd_new_play = 0,
  cmd_stop = 1,
  cmd_pause = 2,
  cmd_play = 3,
  cmd_ff = 4,
  cmd_fb = 5,
  cmd_next = 6,
  cmd_prev = 7,
  cmd_mode = 8,
  cmd_audio = 9,
  cmd_system_pause = 10,
  cmd_rec_overwrite = 11,
  cmd_cursor = 12,
};

// Player states (the player control's table).
enum player_state : uint32_t {
  PLAY_ST_IDLE = 0,     // nothing played
  PLAY_ST_STOPPED = 1,  // a disk playback stopped; PLAY resumes it
  PLAY_ST_STEP = 2,
  PLAY_ST_PAUSED = 3,
  PLAY_ST_PLAYING = 4,
  PLAY_ST_FF = 5,
  PLAY_ST_FB = 6,
};

// The command slot, written by the interface while it holds cmd_sem.
struct player_cmd {
  uint32_t code;
  int32_t arg;  // message id of a pause, key of a mode or cursor command, else -1
  int32_t speed;
  uint32_t ch_count;
  uint32_t play_layout;          // the class the MODE key returns to
  int32_t enc_ch[DVR_CHANNELS];  // compacted, -1 after the last
  uint32_t play_mode;            // PLAY_MODE_DISKS or PLAY_MODE_BACKUP
  uint8_t bu_dev_id[12];
  char bu_name[64];  // relative to the mount point, without extension
  char bu_path[64];  // mount point of the backup device
  void* rmfile_sem;  // the recorder's plat_sema* of msg_rec_rmfile
  struct {
    int32_t sec, usec;
  } start_time;
};

// Per-channel display control (play_vcdc.h).
struct vf_disp_cont {
  std::atomic<uint32_t> resol{0};    // resolution code of the last I-frame, 0 none yet
  std::atomic<uint32_t> audio{0};    // 1: the channel records audio
  std::atomic<int32_t> last_sec{0};  // time code of the last video frame
  std::atomic<uint32_t> shown{0};    // 1 while the decoder window is on
};

// The player record.
struct player_info {
  std::atomic<uint32_t> video_std{0};
  std::atomic<int32_t> speed{1};
  std::atomic<int32_t> sel_ch{-1};
  std::atomic<uint32_t> cursor_mode{0};
  std::atomic<int32_t> cursor_ch{-1};
  std::atomic<uint32_t> play_layout{0};
  std::atomic<uint32_t> zoom{0};
  std::atomic<uint32_t> ch_count{0};
  std::atomic<int32_t> enc_ch[DVR_CHANNELS];
  std::atomic<uint32_t> pb_chmsk{0};
  std::atomic<uint32_t> active_ch_mask{0};
  std::atomic<int32_t> prev_playtime{0};
  std::atomic<uint32_t> cur_resol{0};
  std::atomic<uint32_t> audio{0};
  std::atomic<int32_t> audio_ch{-1};
  plat_sema pause_sem{0};  // posted by the interface only while its count is 0
  std::atomic<uint32_t> state{0};
  vf_disp_cont disp[DVR_CHANNELS];  // vf_disp_cont
  std::atomic<uint32_t> cmd_pending{0};
  player_cmd cmd{};
  plat_sema cmd_sem{1};
  io_queue* frame_q = nullptr;
  frame_msg cur_frame{};  // buf null: none in hand
  msg_queue* bs_q = nullptr;
  std::atomic<uint32_t> has_data{1};
  std::atomic<uint32_t> step_turn{0};
  // The slot's start time of the last new play, for the display records
  // (the black-screen task reads it while the slot may be refilled).
  std::atomic<int32_t> start_sec{0};
};

// Arguments of play_task.
struct play_task_args {
  io_queue* frames;
  plat_sema* start_sem;  // posted once the record is set up
  msg_queue* bs_q;
};
// The thread body (never returns in the product).
void* play_task(void* args);
// Starts play_task and waits until it has set `pi` up.  0, or -1 when it
// cannot start (traced).
int play_task_start(io_queue* frames, msg_queue* bs_q);

// The record (the task's; valid before it starts too).
player_info* play_info();

// Runs the command in the slot; the procedure's result (0 done, -1 not).
int proc_play_cmd(player_info* pi);
// Code 3 re-arms the reader at `t` with the current channels, speed and
// source; code 8 closes its file.  Waits for the answer (the first frame with
// the new sync code; older frames go back at once) and keeps it in hand.  0.
int appq_flush(player_info* pi, const drm_tv& t, uint32_t code);
// 0 when the frame in hand was handed to the decoder or dropped, -1 at the end
// of the data (the player paused).
int send_frame(player_info* pi, frame_msg* msg);
// Waits while a black-screen period runs (at most 11 x 100 ms).
void wait_bstime();
// Reader command 5 from active_ch_mask and the audio channel.
int av_channel(player_info* pi);
// Reader command 4 with `speed`.
int change_speed(player_info* pi);
// Sync codes 1..255, then 1 again.
uint32_t next_sync_code();

// The playback clock: the time shown (0: nothing to show).
time_t play_clock_time(player_info* pi);
void show_play_clock(time_t t);

// Upward calls of the player (the display, the live view), installed at
// start-up; a null member does nothing.
struct play_display_hooks {
  void (*osg_off)();
  void (*osg_on)();
  void (*osg_set_layout_regs)(int single, int ntsc);
  void (*draw_play_clock)(time_t t);
  void (*draw_play_speed)(int speed);
  void (*draw_play_tile_osd)(int mode, int tile, int channel, int size_class, int cursor, int clear, int audio_state,
                             int force);
  void (*restore_live_screen)();
};
void play_set_display_hooks(const play_display_hooks* hooks);
const play_display_hooks& play_hooks();

// Tries of cmd_new_play before it gives up (each one second earlier).
constexpr int PLAY_NEW_PLAY_RETRIES = 3600;
