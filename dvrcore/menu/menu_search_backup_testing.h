// Seams of the backup-data search for tests: where its device and file list
// come from, a view of its state and the record Start sends.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "menu_search_backup.h"
#include "menu_search_datetime.h"
#include "mid_fman_backup_api.h"
#include "mid_fman_storage_api.h"
#include "play_search_msg.h"

struct search_backup_sources {
  const backup_search_entry* (*selected_device)();
  int (*file_list)(const uint8_t* guid, bk_file_entry** list);
  void (*free_list)(bk_file_entry* list);
  int (*show_channel)(int channel, int flag);
};
// Null: the search menu's device, the storage layer's lists, the monitor.
void search_backup_set_sources(const search_backup_sources* sources);

// Rows of the screen's own lines.
constexpr int BK_ROW_FIELD = 6;
constexpr int BK_ROW_BUTTONS = 7;
constexpr int BK_COL_PREV = 0;
constexpr int BK_COL_NEXT = 1;
constexpr int BK_COL_START = 2;
constexpr int BK_COL_EXIT = 3;
constexpr int BK_PAGE_FILES = 5;

struct search_backup_view {
  int row, column;
  bool listed;  // a file list is present
  int count, page, remaining;
  int current;
  bool chosen;
  std::vector<bool> check;            // count entries
  std::vector<std::u16string> names;  // the display texts, count entries
  int32_t send_data;
  int parts[DT_PARTS];
  bool editing;
  int field, box_x, box_y, box_value;
  int thumb_y, thumb_h;  // the scroll bar's thumb as last drawn (from the track's top)
  std::string info[4];   // the info box's values as last drawn
};
search_backup_view search_backup_state();
// The record the last Start filled.
const PLAY_BUPARA* search_backup_request();
