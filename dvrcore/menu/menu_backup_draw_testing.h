// Test-only access to the backup screen's popup slots (menu_backup_draw.h):
// what each slot shows, so a test can follow the popups without reading
// pixels.
#pragma once

#include "menu_backup_draw.h"

struct popup_rec;

struct backup_popup_view {
  const popup_rec* popup;  // null: the slot is closed
  int variant;             // -1 when closed
  const char16_t* line;    // the text shown ("" when closed)
  int counter;             // the slot's counter
  int percent;             // the running slot's last reported percentage
  int disc_word;           // the disc-writing box's result word (1 "Exit", 0 "Stop")
};
backup_popup_view backup_popup_slot(int slot);
