// System keyboard on the RS-485 line.
#pragma once

#include "main_controller.h"

// The "skbd" control: its init and handler do nothing.
const control_desc* get_skbd_control();
void skbd_control_init();
int skbd_control_handler(dvr_message* msg);
