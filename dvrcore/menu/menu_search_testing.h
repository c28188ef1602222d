// Test-only access to the search menu (menu_search.h): what it asks of the
// record index, the storage devices and the player, replaceable by fakes.
#pragma once

#include "menu_search.h"
#include "mid_fman_eve_files.h"

struct search_menu_sources {
  int (*record_time_total)(const record_time_request* request, record_time_row* rows, int32_t time_offset);
  int (*backup_search_devices)(backup_search_list* list);
  bool (*has_backup_files)(const uint8_t* guid);
  void (*redraw_play_osd)();
};
// Null: the real ones again.
void search_menu_set_sources(const search_menu_sources* sources);
// The device list the popup last showed.
const backup_search_list* search_menu_device_list();
// Closes an open popup (without drawing) and forgets the block, the list
// and the choice.
void search_menu_reset();
