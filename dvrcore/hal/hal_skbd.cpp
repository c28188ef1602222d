#include "hal_skbd.h"

namespace {
const control_desc s_skbd_control = {
    "skbd",                // name
    0,                     // flags
    skbd_control_init,     // init
    skbd_control_handler,  // handler
};
}  // namespace

const control_desc* get_skbd_control() { return &s_skbd_control; }

void skbd_control_init() {}
int skbd_control_handler(dvr_message* msg) { return 0; }
