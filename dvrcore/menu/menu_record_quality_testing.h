// Test access to the record quality screen.
#pragma once

#include "menu_record_table.h"

rec_table* record_quality_table();
// The days text the line shows, and the open spin box (or null).
const char16_t* record_quality_days_text();
trimbox_rec* record_quality_spin();
bool record_quality_switch_open();
