#include "rec_main.h"

namespace {
const control_desc s_recorder_control = {
    "recorder",            // name
    0,                     // flags
    recorder_ready,        // init
    recorder_msg_handler,  // handler
};
}  // namespace

const control_desc* get_recorder_control() { return &s_recorder_control; }

// Nothing is recorded yet: messages are accepted and left.
void recorder_ready() {}
int recorder_msg_handler(dvr_message* msg) { return 0; }
