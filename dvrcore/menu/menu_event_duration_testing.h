// Test access to the event record duration screen.
#pragma once

#include "menu_record_table.h"

rec_table* event_duration_table();
