// The Date/Time search: channels and a typed date and time inside their
// recorded span; playback from there.
//
// Its date/time field is the setup kit's (menu_setup_date.h), as the
// backup-data search's: six spin boxes, one per part, in the order of the
// configured date format, opened one at a time over the field's text.
#pragma once

#include "menu_setup_date.h"

struct menu_desc;

menu_desc* get_search_datetime_menu();
