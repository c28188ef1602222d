// Backups asked for by the board's service tools (plat_board.h): the request
// becomes the backup message the backup screen would post, with the screen's
// defaults for what the tool leaves open.
#pragma once

#include "bkup_control.h"
#include "plat_board.h"

// Fills a request as the backup screen does: the device's id (from its
// path "/dev/<node>" or the given words) and kind from the storage table;
// the span handed on one second wider at a whole hour; the file name
// "%02d%02d" of the start's hour and minute and the folder "%04d%02d%02d" of
// its date; the size estimate (get_ch_data_size_new, which may move the
// start back to an I-frame) and the medium's free size, unless given.  0, or
// -1 for a device that is not found or a name that does not fit.
int bkup_service_fill(const plat_backup_request* req, b_para* out);

// The poster the start-up names (plat_set_backup_poster): msg_backup_start
// with a request of its own (kept in a ring longer than the controller's
// queue, so it lives until the control has copied it), or
// msg_backup_dev_erase with the device's id.  Posted waiting for room.  0 or
// -1.
int bkup_service_post(const plat_backup_request* req);
