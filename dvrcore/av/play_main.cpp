#include "play_main.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hal_codec_at2041_vft.h"
#include "main_sysstat.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"
#include "play_api.h"
#include "play_black_screen.h"
#include "play_search_msg.h"
#include "play_stream.h"

namespace {
const control_desc s_player_control = {
    "player",            // name
    CONTROL_DIAG_KEYS,   // flags
    player_init,         // init
    player_msg_handler,  // handler
};

std::atomic<io_queue*> s_frames{nullptr};
std::atomic<void (*)(int)> s_password_hook{nullptr};
// The password popup's purpose for PLAY resuming a stopped playback.
constexpr int kPasswdPlay = 5;
std::atomic<msg_queue*> s_bs{nullptr};

// The set-up cannot go on: reported as the field logs know it.
[[noreturn]] void play_stream_assert(const char* expr) {
  std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", "play_stream", 72, "init_play_stream", expr);
  std::abort();
}
}  // namespace

const control_desc* get_player_control() { return &s_player_control; }

void player_init() { init_play_stream(); }

int init_play_stream() {
  if (s_frames.load()) return 0;
  io_queue* q = ioq_create(PLAY_FRAME_BUFS);
  if (!q) {
    std::printf("ioq_create(%d) fail!\n", PLAY_FRAME_BUFS);
    play_stream_assert("fq");
  }
  // One block for every frame buffer; it lives as long as the program.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(PLAY_FRAME_BUFS) * PLAY_FRAME_BUF_SIZE));
  if (!block) play_stream_assert("frame buffers");
  for (int i = 0; i < PLAY_FRAME_BUFS; ++i) {
    const frame_msg f{block + static_cast<size_t>(i) * PLAY_FRAME_BUF_SIZE, 0, 0, 0};
    const dvr_message m = play_message_of(f);
    ioq_putempty(q, &m, 1);
  }
  msg_queue* bs = q_create(PLAY_BS_QUEUE);
  if (!bs) play_stream_assert("bs_q");
  vft_init();
  s_frames.store(q);
  s_bs.store(bs);
  // A task that cannot start leaves the player without it (traced).
  if (data_read_start(q) != 0 || play_task_start(q, bs) != 0 || black_screen_start(bs) != 0) return -1;
  return 0;
}

void play_set_password_hook(void (*start_password_popup)(int purpose)) { s_password_hook = start_password_popup; }

io_queue* play_frame_queue() { return s_frames.load(); }

msg_queue* play_bs_queue() { return s_bs.load(); }

// ---- the message procedures of the player states ----------------------------

namespace {

// SEARCH opens the search screen from the live view and over a playback.
int search_key_rule() {
  const int mode = get_dispatch_op_mode();
  if (mode == OP_MODE_LIVE || mode == OP_MODE_PLAYBACK) send_message(msg_search_display, 0, 0, 0, 1);
  return 1;
}

bool live_without_popup() { return getstat_op_mode() == OP_MODE_LIVE && !getstat_popup_busy(); }

// A backup file: the record is copied, and the copy's path buffer receives
// the mount point of its device.  The path starts empty, so a device that
// cannot be attached leaves nothing of the sender's bytes to open: the
// reader then answers with the end of the data.
int start_backup_search(const dvr_message* msg) {
  const PLAY_BUPARA* from = reinterpret_cast<const PLAY_BUPARA*>(msg->p1);
  if (!from) return 1;
  PLAY_BUPARA copy;
  std::memcpy(&copy, from, sizeof copy);
  copy.name[sizeof copy.name - 1] = 0;
  std::memset(copy.path, 0, sizeof copy.path);
  char mount[STORAGE_TEXT] = "";
  int ret = attach_storage(copy.dev_id, mount);
  // A mount point that does not fit the record's buffer is not one the
  // player can use.
  if (ret >= 0 && std::strlen(mount) < sizeof copy.path)
    std::memcpy(copy.path, mount, std::strlen(mount) + 1);
  else if (ret >= 0)
    ret = -1;
  uint32_t dev[3];
  std::memcpy(dev, copy.dev_id, sizeof dev);
  std::printf("[%s:%d]%s : get backup device(dev:%d %d %d) path(ret = %d) : %s\n", "play_main", __LINE__, __func__,
              static_cast<int>(dev[0]), static_cast<int>(dev[1]), static_cast<int>(dev[2]), ret, copy.path);
  player_start(copy.time, copy.count, copy.enc_ch, &copy, PLAY_START_BACKUP);
  return 1;
}

int start_search(const dvr_message* msg) {
  player_start(static_cast<uint32_t>(msg->p1), static_cast<uint32_t>(msg->p2),
               reinterpret_cast<const int32_t*>(msg->p3), nullptr, PLAY_START_DISKS);
  return 1;
}

// State 0: nothing plays.
int pstat_idle_proc(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_search:
      return search_key_rule();
    case msg_key_play:
      // PLAY in the live view opens the search screen.
      if (live_without_popup()) send_message(msg_key_search, 0, 0, 0, 1);
      return 1;
    case msg_rec_rmfile:
      player_rec_overwrite(msg);
      return 1;
    case msg_new_search:
      return start_search(msg);
    case msg_new_search_backup:
      return start_backup_search(msg);
    case msg_system_pause:
      send_message(msg_sub_system_paused, 1, 0, 0, 1);
      return 1;
    default:
      return 0;
  }
}

// State 1: a disk playback stopped; PLAY resumes it.
int pstat_stop_proc(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_search:
      return search_key_rule();
    case msg_key_play:
      if (!live_without_popup()) return 1;
      if (getstat_backup_run()) {
        dvr_message again = *msg;
        again.id = msg_key_search;
        send_message(&again, 1);
      } else if (void (*ask)(int) = s_password_hook.load()) {
        // The password check posts msg_hotkey_play once PLAY is allowed.
        ask(kPasswdPlay);
      }
      return 1;
    case msg_rec_rmfile:
      player_rec_overwrite(msg);
      return 1;
    case msg_new_search:
      return start_search(msg);
    case msg_new_search_backup:
      return start_backup_search(msg);
    case msg_hotkey_play:
      player_start(0, 0, nullptr, nullptr, PLAY_START_RESUME);
      return 1;
    case msg_system_pause:
      player_system_pause();
      return 1;
    default:
      return 0;
  }
}

bool is_arrow_or_enter(uintptr_t id) { return id >= msg_key_left && id <= msg_key_enter; }

// States 2 and 3: a step runs, or paused on one picture.
int pstat_pause_proc(dvr_message* msg) {
  const uintptr_t id = msg->id;
  if (id < msg_key_num1 || id > msg_system_pause) return 0;
  // The search screen open over the paused picture keeps its keys.
  if (get_play_state() == PLAY_ST_PAUSED && getstat_pb_on() && id != msg_new_search && id != msg_new_search_backup &&
      id != msg_system_pause && id != msg_rec_rmfile && id != msg_key_stop)
    return 0;
  if (id <= msg_key_mode) {
    player_mode(msg);
    return 1;
  }
  if (is_arrow_or_enter(id)) {
    player_cursor(msg);
    player_zoom(msg);
    return 1;
  }
  switch (id) {
    case msg_key_search:
      return search_key_rule();
    case msg_key_zoom:
      player_zoom(msg);
      return 1;
    case msg_key_fb:
    case msg_jog_counterclockwize:
      player_prev();
      return 1;
    case msg_key_stop:
      player_stop();
      return 1;
    case msg_key_play:
      player_play();
      return 1;
    case msg_key_ff:
    case msg_jog_clockwize:
      player_next();
      return 1;
    case msg_shuttle_clockwize:
      if (msg->p1)
        player_ff(msg);
      else
        player_play();
      return 1;
    case msg_shuttle_counterclockwize:
      if (msg->p1)
        player_fb(msg);
      else
        player_play();
      return 1;
    case msg_rec_rmfile:
      player_rec_overwrite(msg);
      return 1;
    case msg_system_pause:
      player_system_pause();
      return 1;
    case msg_new_search:
      // A new search replaces the paused one (not while a step runs).
      return get_play_state() == PLAY_ST_PAUSED ? start_search(msg) : 0;
    case msg_new_search_backup:
      return get_play_state() == PLAY_ST_PAUSED ? start_backup_search(msg) : 0;
    default:
      return 0;
  }
}

// States 4, 5 and 6: normal, fast forward and fast backward play.
int pstat_play_proc(dvr_message* msg) {
  const uintptr_t id = msg->id;
  const bool normal = get_play_state() == PLAY_ST_PLAYING;
  if (id < msg_key_num1 || id > msg_system_pause) return 0;
  if (id <= msg_key_mode) {
    player_mode(msg);
    return 1;
  }
  if (is_arrow_or_enter(id)) {
    player_cursor(msg);
    player_zoom(msg);
    return 1;
  }
  switch (id) {
    case msg_key_audio:
      if (!normal) return 0;
      player_audio(msg_key_audio);
      return 1;
    case msg_key_search:
    case msg_key_play:
    case msg_jog_clockwize:
    case msg_jog_counterclockwize:
    case msg_play_pause:
      player_pause(msg);
      return 1;
    case msg_key_zoom:
      player_zoom(msg);
      return 1;
    case msg_key_fb:
      player_fb(msg);
      return 1;
    case msg_key_stop:
      player_stop();
      return 1;
    case msg_key_ff:
      player_ff(msg);
      return 1;
    case msg_shuttle_clockwize:
      // The shuttle back at its centre: normal play again.
      if (msg->p1)
        player_ff(msg);
      else if (!normal)
        player_play();
      return 1;
    case msg_shuttle_counterclockwize:
      if (msg->p1)
        player_fb(msg);
      else if (!normal)
        player_play();
      return 1;
    case msg_rec_rmfile:
      player_rec_overwrite(msg);
      return 1;
    case msg_system_pause:
      player_system_pause();
      return 1;
    default:
      return 0;
  }
}

using state_proc = int (*)(dvr_message* msg);
const state_proc kStateProcs[] = {
    pstat_idle_proc,   // 0 pstat_idle
    pstat_stop_proc,   // 1 pstat_stop
    pstat_pause_proc,  // 2 pstat_step
    pstat_pause_proc,  // 3 pstat_pause
    pstat_play_proc,   // 4 pstat_play
    pstat_play_proc,   // 5 pstat_ff
    pstat_play_proc,   // 6 pstat_fb
};

}  // namespace

int player_msg_handler(dvr_message* msg) {
  const uint32_t st = get_play_state();
  if (st >= sizeof kStateProcs / sizeof kStateProcs[0]) return 0;
  return kStateProcs[st](msg);
}
