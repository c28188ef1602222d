#include "menu_date_time.h"

// The screen is not drawn yet, so there is no clock on it to refresh.
void refresh_date_menu_clock() {}
