// Test-only access to the live view's table of neighbours.
#pragma once

#include "main_live_ops.h"

// Replaces the table (null restores the program's own).  The caller keeps
// `ops` alive while it is installed.
void live_set_ops(const live_ops* ops);
// The program's own table, for a replacement that forwards some calls.
const live_ops& live_default_ops();
