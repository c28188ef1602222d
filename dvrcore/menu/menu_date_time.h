// The Date/Time setup screen's clock.
//
// Least form until the Date/Time setup screen is drawn: the refresh the live
// OSD thread runs once a second while that screen shows its clock.
#pragma once

// Redraws the clock of the Date/Time setup screen (nothing while the screen
// is not drawn).
void refresh_date_menu_clock();
