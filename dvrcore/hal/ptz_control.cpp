#include "ptz_control.h"

#include "mid_serial_rtx.h"

namespace {
const control_desc s_ptz_control = {
    "ptz",     // name
    0,         // flags
    ptz_init,  // init
    nullptr,   // handler: none, the control is not registered
};
}  // namespace

const control_desc* get_ptz_control() { return &s_ptz_control; }

// Opens the RS-485 port; the keyboard's line settings and the receive task
// come with the PTZ commands.
void ptz_init() { mid_serial_init(); }
