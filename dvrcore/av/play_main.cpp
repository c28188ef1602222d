#include "play_main.h"

namespace {
const control_desc s_player_control = {
    "player",            // name
    CONTROL_DIAG_KEYS,   // flags
    player_init,         // init
    player_msg_handler,  // handler
};
}  // namespace

const control_desc* get_player_control() { return &s_player_control; }

// Nothing is played yet: messages are accepted and left.
void player_init() {}
int player_msg_handler(dvr_message* msg) { return 0; }
