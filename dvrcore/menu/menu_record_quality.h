// "Record Quality & Auto Deletion": the normal and event recording quality
// of the 16 cameras and the auto-deletion switch and days (Record Mode,
// sub-item 0).  OK writes them without comparing and announces {81, 3, 0};
// Cancel and MENU leave without writing.  The auto-deletion fields are
// stored only: nothing deletes recordings by age.
#pragma once

#include "menu_control.h"

menu_desc* get_record_quality_menu();
