// The pre-event buffer's entry points: everything the recorder thread sends
// down the recording road passes here, so that records and mode changes reach
// the writer in one order.  Messages are the writer's (rec_avwriter.h) and
// PAM_MSG_SETTINGS {6}, the notice that the pre-event settings changed.
//
// Until the pre-event ring exists there is no pre-event queue: every
// message but the settings notice goes straight to the writer.
#pragma once

#include <cstdint>

#include "main_controller.h"

constexpr uintptr_t PAM_MSG_SETTINGS = 6;

// Creates the pre-event queue and opens the ring when it can; without a
// ring pam_put hands everything to the writer.  0.
int pam_init();
// Passes one message on (a record's vbuf reference and a mode message's
// snapshot go with it), waiting for room.  0.
int pam_put(const dvr_message* msg);
