// The backup control and its task.
#pragma once

#include <cstdint>

#include "main_controller.h"

// The "bakcup" control (the name is the one the field has always used).
const control_desc* get_backup_control();
void bucon_init();
int bucon_msg_handler(dvr_message* msg);

// The hour start of the recording the backup copies, -1 when no backup
// reads a recording disk (none runs yet).  Called on the writer's thread.
int32_t backup_current_hour();
// The recorder is about to overwrite the hour the backup copies: the backup
// is told (msg_backup_overwrite, waiting for room) and stops at its next
// I-frame; the caller does not wait for that.  1.
int backup_rec_overwrite();
