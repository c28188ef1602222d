// The recorder control and its threads.
#pragma once

#include "main_controller.h"

// The "recorder" control.
const control_desc* get_recorder_control();
void recorder_ready();
int recorder_msg_handler(dvr_message* msg);
