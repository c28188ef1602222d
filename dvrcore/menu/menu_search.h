// The search menu: the one entry to every way of finding recordings.  Six
// items ("Calendar", "Event", "Date/Time", "Go to First", "Go to Last",
// "Backup"); ENTER opens the item's search screen on top of the menu, which
// stays open under it (the search screens go back to it with menu_back).
// "Backup" first lets the operator choose a backup device in a list popup.
//
// Opening the menu (its initfunc) reads, once, the first and last recorded
// second of every channel into the search time block, which the Date/Time,
// Go to First and Go to Last screens read instead of asking the record
// database again; a search screen coming back does not refresh it.
//
// Reached from the live view through the password popup (search purpose),
// or over playback when the player posts msg_search_display.  SEARCH leaves
// the menu: back to the live view, or to the playback screen (operating
// mode 2) when it was opened over playback.
//
// Threads: the main thread (the controller) only; the recorded-span read and
// the device scan run there while their popup shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_fman_storage_api.h"
#include "mid_util_channels.h"

struct menu_desc;
struct dvr_message;

// One channel's recorded span: seconds since 1970 on the board's local
// clock.  Both words 0: nothing recorded on the channel.
struct search_time_rec {
  uint32_t first;  // the first index entry's time
  uint32_t last;   // the last index entry's time minus 1
};
struct search_time_block {
  search_time_rec ch[DVR_CHANNELS];  // channel 0 to 15
};
static_assert(sizeof(search_time_rec) == 8, "search time record is two words");
static_assert(offsetof(search_time_rec, last) == 4, "search time record layout");
static_assert(sizeof(search_time_block) == 128, "search time block is 128 bytes");
static_assert(offsetof(search_time_block, ch) == 0, "search time block layout");

// The menu's items in their order; an item's text is also its screen's
// title.
enum search_item : int {
  SEARCH_ITEM_CALENDAR,
  SEARCH_ITEM_EVENT,
  SEARCH_ITEM_DATETIME,
  SEARCH_ITEM_FIRST,
  SEARCH_ITEM_LAST,
  SEARCH_ITEM_BACKUP,
  SEARCH_ITEMS
};
// Item `item`'s text in cur_lang's slot.
const char16_t* search_item_text(int item);

// The menu's record.
menu_desc* get_search_menu();
// The block read when the menu last opened (read it, never write it).
const search_time_block* get_search_data_block();
// The device entry chosen in the device list popup (the entry at the chosen
// index of the list the popup showed); stays until the list opens again.
const backup_search_entry* get_selected_backup_device();

// The framework's callbacks.
void search_menu_initfunc();
void search_menu_enterfunc();
void search_menu_exitfunc();
int search_menu_action(dvr_message* msg);

// Labels longer than this are cut to SEARCH_LABEL_KEEP characters and "...".
constexpr int SEARCH_LABEL_WHOLE = 22;
constexpr int SEARCH_LABEL_KEEP = 18;
constexpr int SEARCH_LABEL_UNITS = 60;  // room of a shown label, in code units
// A device label as the list popup shows it: the 8-bit label (at most
// STORAGE_LABEL_SIZE bytes, read up to its zero) widened to 16-bit code
// units, cut as above; `out` holds SEARCH_LABEL_UNITS + 1 units.
void search_widen_label(const char* label, char16_t* out);
