#include "ptz_control.h"

#include "mid_serial_rtx.h"
#include "plat_clock.h"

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

// The PTZ protocols do not reach the line yet: the command is accepted and
// nothing is sent.
int ptz_cmd(int channel, int cmd, int param, int mode) { return 0; }

void ptz_key_delay() { plat_msleep(30); }
