// Test-only side of the backup control (bkup_control.h).
#pragma once

#include "bkup_control.h"

// The body of a backup the task runs (null: backup_data), for tests of the
// control alone.
using bkup_backup_body = int (*)(backup_info* bi);
void bkup_test_set_backup_body(bkup_backup_body fn);
// What erases a medium in place of format_storage (null: format_storage).
using bkup_erase_body = int (*)(const uint8_t* dev_id);
void bkup_test_set_erase_body(bkup_erase_body fn);
// Ends the task (it finishes what it is doing first), waits for it and
// clears the backup's record; the next bucon_init starts a new task.
void bkup_test_stop_task();
// True while the task waits with no request waiting or being worked on.
bool bkup_test_idle();
