// PTZ control over the RS-485 line.
#pragma once

#include "main_msg.h"

// The "ptz" control (init only).
const control_desc* get_ptz_control();
void ptz_init();
