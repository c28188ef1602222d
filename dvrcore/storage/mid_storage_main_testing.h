// Test-only API of mid_storage_main: only the unit itself and tests include it.
#pragma once

#include "mid_storage_main.h"

// Forgets the table and every flag, as a new process would start.
void storage_table_reset(void);
