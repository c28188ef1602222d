#include "ptz_control.h"

namespace {
const control_desc s_ptz_control = {
    "ptz",     // name
    0,         // flags
    ptz_init,  // init
    nullptr,   // handler: none, the control is not registered
};
}  // namespace

const control_desc* get_ptz_control() { return &s_ptz_control; }

// The RS-485 line is not opened yet.
void ptz_init() {}
