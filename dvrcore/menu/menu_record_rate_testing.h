// Test access to the record rate screen.
#pragma once

#include "menu_record_table.h"

rec_table* record_rate_table();
// The rate texts (count of them, null-terminated) and the first index.
int record_rate_texts(const char16_t* const** texts, int* offset);
bool record_rate_warning_open();
bool record_rate_size_list_open();
