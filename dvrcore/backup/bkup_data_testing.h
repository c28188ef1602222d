// Test-only side of the copy loop (bkup_data.h).
#pragma once

#include <cstdint>

#include "bkup_control.h"

// Session capacity and file limit that set_backup_limits takes instead of
// the medium's (-1: the medium's), so that small recordings need several
// sessions or files.
void bkup_test_set_limits(int64_t session_capacity, int64_t file_limit);

// The copy of a source stream file alone: bi names the source (src_path),
// the request and b_path; the copy starts at `offset` with the current time
// search_start_time.  No medium is prepared and nothing is burnt.  The
// loop's result.
int bkup_test_copy(backup_info* bi, int64_t offset);
