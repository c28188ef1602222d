// Test-only side of the backup control (bkup_control.h).
#pragma once

#include "bkup_control.h"

// The body of a backup the task runs (null: backup_data), for tests of the
// control alone.
using bkup_backup_body = int (*)(backup_info* bi);
void bkup_test_set_backup_body(bkup_backup_body fn);
// Ends the task (it finishes what it is doing first), waits for it and
// clears the backup's record; the next bucon_init starts a new task.
void bkup_test_stop_task();
// True while the task waits with no request pending.
bool bkup_test_idle();
