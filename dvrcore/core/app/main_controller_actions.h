// The controller's own reactions after the controls have seen a message:
// modal notices, the key lock, system messages, live keys, PTZ idle timer.
#pragma once

#include "mid_util_queue.h"

// 1 when a notice or the key lock took the message, else the result of the
// system-message handling (0 for messages it does not handle).
int controller_post_dispatch(dvr_message* msg);
