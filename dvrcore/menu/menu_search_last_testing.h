// Test access to the state of Go to Last.
#pragma once

#include "menu_search_ends.h"

const search_ends_state* search_last_state();
