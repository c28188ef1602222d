#include "play_main.h"

#include <semaphore.h>

#include <atomic>

#include "play_main_testing.h"

namespace {
const control_desc s_player_control = {
    "player",            // name
    CONTROL_DIAG_KEYS,   // flags
    player_init,         // init
    player_msg_handler,  // handler
};

std::atomic<int32_t> s_play_hour{-1};
}  // namespace

const control_desc* get_player_control() { return &s_player_control; }

void player_init() {}

int player_msg_handler(dvr_message* msg) {
  if (msg->id == msg_rec_rmfile) {
    // Nothing plays, so nothing has to be left.
    if (msg->p1) sem_post(reinterpret_cast<sem_t*>(msg->p1));
    return 1;
  }
  return 0;
}

int32_t get_play_hour() { return s_play_hour.load(); }

void play_test_set_play_hour(int32_t hour) { s_play_hour.store(hour); }
