// Test access to the state of Go to First.
#pragma once

#include "menu_search_ends.h"

const search_ends_state* search_first_state();
