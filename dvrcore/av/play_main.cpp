#include "play_main.h"

#include <semaphore.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "hal_codec_at2041_vft.h"
#include "play_black_screen.h"
#include "play_stream.h"

namespace {
const control_desc s_player_control = {
    "player",            // name
    CONTROL_DIAG_KEYS,   // flags
    player_init,         // init
    player_msg_handler,  // handler
};

std::atomic<io_queue*> s_frames{nullptr};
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
  data_read_start(q);
  play_task_start(q, bs);
  black_screen_start(bs);
  return 0;
}

io_queue* play_frame_queue() { return s_frames.load(); }

msg_queue* play_bs_queue() { return s_bs.load(); }

int player_msg_handler(dvr_message* msg) {
  if (msg->id == msg_rec_rmfile) {
    // Nothing plays, so nothing has to be left.
    if (msg->p1) sem_post(reinterpret_cast<sem_t*>(msg->p1));
    return 1;
  }
  return 0;
}
