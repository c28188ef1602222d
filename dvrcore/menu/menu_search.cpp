/*
 * Runs the six-item search menu. On opening, search_menu_initfunc fills the item and help texts
 * and reads every channel's recorded span into s_block while a wait popup shows.
 * search_menu_action then first serves whichever popup is open, the warning in s_message or the
 * device list in s_list, and only when neither is open does it move the focus or open a screen.
 * Items 0-4 open their screens through kItemScreens. Backup scans devices into s_devices, lets the
 * operator tick one in a list popup, checks it for backup files, then opens the backup-data
 * search. Every data source goes through s_sources, so tests can swap them.
 */
#include "menu_search.h"

#include <cstring>

#include "hal_skbd.h"
#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_search_backup.h"
#include "menu_search_calendar.h"
#include "menu_search_datetime.h"
#include "menu_search_ends.h"
#include "menu_search_event.h"
#include "menu_search_testing.h"
#include "menu_setup.h"
#include "mid_fman_backup_api.h"
#include "mid_fman_eve_files.h"
#include "mid_fman_search.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_trace.h"
#include "play_api.h"

namespace {

// One bit per channel in the low DVR_CHANNELS bits; with 16 channels this is 0xFFFF.
constexpr uint32_t kAllChannels = (1u << DVR_CHANNELS) - 1;
constexpr int kTitleEntry = 21;  // of the screens' title list: "Search"
constexpr int kListColumnWidth = 240;
// Cached bitmaps of the bottom bar (the display's bitmap table).
constexpr int kBottomBarSearch = 2;  // "bottom_bar_search.bmp"
constexpr int kBottomChSearch = 4;   // "bottom_ch_search.bmp"
constexpr int kLangNoHelpSlot = 5;   // the language whose bottom bar carries its own help
// X offsets of the three help texts from the left margin, in kHelpList order.
constexpr int kHelpX[3] = {110, 380, 570};

// ---- texts ----
const char16_t* const kItemTexts[SEARCH_ITEMS] = {u"Calendar",    u"Event",      u"Date/Time",
                                                  u"Go to First", u"Go to Last", u"Backup"};
const lang_list_row kItemList = lang_same_list(kItemTexts);
const char16_t* const kHelpTexts[3] = {u"Move/Control", u"Select", u"Exit"};
const lang_list_row kHelpList = lang_same_list(kHelpTexts);
const lang_text_row kSearchingData = lang_same_text(u"Now searching data...");
const lang_text_row kSearchingDevice = lang_same_text(u"Now searching device...");
const lang_text_row kNoBackupData = lang_same_text(u"Error : No backup data.");
const lang_text_row kStopBackup = lang_same_text(u"Stop backup and retry.");
const lang_text_row kNoDevice = lang_same_text(u"No Device");

// ---- the screen ----
menu_item s_items[SEARCH_ITEMS] = {};
menu_help_text s_help[3] = {};
menu_desc s_screen = make_menu()
                         .items(s_items, SEARCH_ITEMS, 0)
                         .bottom_bitmap(kBottomBarSearch)
                         .help(s_help, 3)
                         .initfunc(search_menu_initfunc)
                         .enterfunc(search_menu_enterfunc)
                         .exitfunc(search_menu_exitfunc)
                         .action(search_menu_action);

// The screens of items 0-4; the sixth slot is the backup-data search's
// (item 5 reaches it through the device choice, not through the table).
const menu_getter kItemScreens[SEARCH_ITEMS + 1] = {
    get_search_calendar_menu,
    get_search_event_menu,
    get_search_datetime_menu,
    get_search_first_menu,
    get_search_last_menu,
    get_search_backup_menu,
    reinterpret_cast<menu_getter>(intptr_t{-1}),  // end of the table
};

// Refilled whole by read_time_block on every initfunc and handed out read-only through
// get_search_data_block.
search_time_block s_block = {};

// The device list and what the list popup shows of it.
backup_search_list s_devices = {};
// One widened label per device, with room for search_widen_label's longest output plus its
// terminator; s_label_ptrs points at these rows for the table popup.
char16_t s_labels[MAX_STORAGE_DEVICE][SEARCH_LABEL_UNITS + 1] = {};
const char16_t* s_label_ptrs[MAX_STORAGE_DEVICE] = {};
// Tick bits that the table popup writes through its pointer; list_action takes the lowest set bit
// as the chosen device index.
uint32_t s_selection = 0;
table_popup_desc s_list_desc = {};
// Index into s_devices.dev read by get_selected_backup_device; reset to 0 whenever the list opens.
int s_chosen = 0;

// The two popup slots; at most one is open.
popup_rec* s_message = nullptr;
popup_rec* s_list = nullptr;

void real_redraw_play_osd() { redraw_play_osd(); }
const search_menu_sources kRealSources = {get_visible_record_time_total, get_backup_search_devices, has_backup_files,
                                          real_redraw_play_osd};
// Tests replace this through search_menu_set_sources; every span read, device scan, file check and
// playback redraw goes through it.
const search_menu_sources* s_sources = &kRealSources;

bool is_key(const dvr_message* msg, uint32_t id) { return msg->id == id; }

// A plain one-line popup while `work` runs.
template <typename F>
void with_plain_popup(const lang_text_row& text, F work) {
  const char16_t* const lines[] = {lang_text(text)};
  // The pointer stays local and never goes into s_message or s_list, so key handling never sees
  // this popup; it is up only while work runs on this thread.
  popup_rec* p = popup_init(lines, 1, nullptr, POPUP_MESSAGE, -1);
  work();
  popup_close(p);
}

void open_message(const lang_text_row& text) {
  const char16_t* const lines[] = {lang_text(text)};
  // Stored in s_message, so search_menu_action swallows keys until SEARCH or ENTER closes it.
  s_message = popup_init(lines, 1, nullptr, POPUP_WARNING, -1);
}

void read_time_block() {
  record_time_row rows[DVR_CHANNELS] = {};
  const record_time_request request = {kAllChannels, DVR_CHANNELS};
  // Cleared first, so a channel missing from the source's rows reads as 0/0, nothing recorded.
  std::memset(&s_block, 0, sizeof s_block);
  const int n = s_sources->record_time_total(&request, rows, 0);
  // At most DVR_CHANNELS rows are read, and rows with an out-of-range channel are dropped, so
  // neither a bad count nor a bad channel writes past s_block.
  for (int i = 0; i < n && i < DVR_CHANNELS; ++i) {
    const record_time_row& r = rows[i];
    if (r.channel >= DVR_CHANNELS) continue;
    search_time_rec& rec = s_block.ch[r.channel];
    rec.first = r.first;
    // Example: first 1000 and last 1001 give last 1000, equal to first, so the next line zeroes
    // the record and the channel counts as empty.
    rec.last = r.last - 1;
    if (rec.first == rec.last) rec = search_time_rec{0, 0};
  }
}

void set_texts() {
  s_screen.title = setup_title(kTitleEntry);
  s_screen.item_focus = 0;
  const char16_t* const* items = lang_list(kItemList);
  for (int i = 0; i < SEARCH_ITEMS; ++i) {
    s_items[i] = menu_item{};
    // -1 in every bitmap slot: the rows carry text only.
    s_items[i].bitmap[0] = s_items[i].bitmap[1] = s_items[i].bitmap[2] = -1;
    s_items[i].text = items[i];
  }
  const char16_t* const* help = lang_list(kHelpList);
  const bool own_help = cur_lang == kLangNoHelpSlot;
  // In language slot kLangNoHelpSlot the channel-search bitmap is used and help_count is 0; the
  // help texts are still filled below.
  s_screen.bottom_bitmap = own_help ? kBottomChSearch : kBottomBarSearch;
  s_screen.help_count = own_help ? 0 : 3;
  for (int i = 0; i < 3; ++i) s_help[i] = menu_help_text{osg_left_margin() + kHelpX[i], help[i], 0};
}

void move_focus(int step) {
  const int old = s_screen.item_focus;
  // SEARCH_ITEMS is added before the modulo so that a negative step wraps: from item 0, a step of
  // -1 gives (0 - 1 + 6) % 6 = 5, Backup.
  const int now = (old + step + SEARCH_ITEMS) % SEARCH_ITEMS;
  s_screen.item_focus = static_cast<int16_t>(now);
  // Only two rows are redrawn: the old one unfocused, the new one focused.
  menu_draw_item_row(&s_items[old], old, 0);
  menu_draw_item_row(&s_items[now], now, 1);
}

void open_device_list() {
  const int n = static_cast<int>(s_devices.count);
  // enter_backup_item has already capped s_devices.count at MAX_STORAGE_DEVICE, so i stays inside
  // s_labels.
  for (int i = 0; i < n; ++i) {
    search_widen_label(s_devices.dev[i].model, s_labels[i]);
    s_label_ptrs[i] = s_labels[i];
  }
  s_selection = 0;
  s_chosen = 0;
  // The popup writes its ticks through &s_selection, which is file-scope so that it outlives the
  // popup.
  s_list_desc = table_popup_ticks(n, kListColumnWidth, &s_selection, s_label_ptrs);
  s_list = popup_init(nullptr, 0, &s_list_desc, POPUP_TABLE, -1);
}

void enter_backup_item() {
  // While a backup is running no scan starts; only the warning opens.
  if (getstat_backup_run()) {
    open_message(kStopBackup);
    return;
  }
  with_plain_popup(kSearchingDevice, [] {
    s_devices = backup_search_list{};
    const int n = s_sources->backup_search_devices(&s_devices);
    // A failing scan, or a count over MAX_STORAGE_DEVICE, is treated as no device, which keeps
    // open_device_list inside its arrays.
    if (n < 0 || s_devices.count > MAX_STORAGE_DEVICE) s_devices.count = 0;
  });
  if (s_devices.count == 0) {
    open_message(kNoDevice);
    return;
  }
  open_device_list();
}

// Returns the index of the lowest set bit, so 0b0100 gives 2. An empty word gives 0, so a list
// ended with nothing ticked picks device 0.
int lowest_bit(uint32_t word) {
  for (int i = 0; i < 32; ++i)
    if (word & (1u << i)) return i;
  return 0;
}

int list_action(dvr_message* msg) {
  // The popup sees the key first; SEARCH then closes the list whatever the popup did with it.
  const int used = popup_key(s_list, msg);
  if (is_key(msg, msg_key_search)) {
    popup_close(s_list);
    s_list = nullptr;
    return used;
  }
  if (!used) return 0;
  // The list has ended (OK, Cancel or MENU).  OK is the button before the
  // last ("Cancel").
  const int ok = s_list->button_count - 2;
  const int result = popup_close(s_list);
  s_list = nullptr;
  if (!is_key(msg, msg_key_enter)) return used;
  // s_chosen is set on every ENTER end of the list, even when the result is not OK.
  s_chosen = lowest_bit(s_selection);
  // Only OK goes on to check the chosen device for backup files; any other button just closes the
  // list.
  if (result != ok) return used;
  bool found = false;
  with_plain_popup(kSearchingDevice,
                   [&found] { found = s_sources->has_backup_files(get_selected_backup_device()->guid); });
  if (!found)
    open_message(kNoBackupData);
  else
    menu_change(get_search_backup_menu());
  return used;
}

void leave() {
  menu_exit();
  // Without playback the live screen comes back; over playback the operating mode returns to
  // OP_MODE_PLAYBACK and the player's OSD is redrawn.
  if (!getstat_pb_on()) {
    menu_restore_live_screen();
  } else {
    setstat_op_mode(OP_MODE_PLAYBACK);
    s_sources->redraw_play_osd();
  }
}

}  // namespace

menu_desc* get_search_menu() { return &s_screen; }

const search_time_block* get_search_data_block() { return &s_block; }

const char16_t* search_item_text(int item) {
  // Null for any index outside 0 to SEARCH_ITEMS - 1.
  return item >= 0 && item < SEARCH_ITEMS ? lang_list(kItemList)[item] : nullptr;
}

const backup_search_entry* get_selected_backup_device() { return &s_devices.dev[s_chosen]; }

void search_widen_label(const char* label, char16_t* out) {
  size_t len = 0;
  while (len < STORAGE_LABEL_SIZE && label[len] != '\0') ++len;
  if (len > static_cast<size_t>(SEARCH_LABEL_UNITS)) len = SEARCH_LABEL_UNITS;
  // Example: a 30-byte label is over SEARCH_LABEL_WHOLE, so 18 characters plus "..." are written,
  // 21 units; a 22-byte label is written whole.
  const bool cut = len > static_cast<size_t>(SEARCH_LABEL_WHOLE);
  const size_t keep = cut ? SEARCH_LABEL_KEEP : len;
  size_t i = 0;
  // Each byte is widened as unsigned, so bytes above 127 become code units 128-255 instead of
  // going negative.
  for (; i < keep; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(label[i]));
  if (cut)
    for (int d = 0; d < 3; ++d) out[i++] = u'.';
  out[i] = u'\0';
}

void search_menu_initfunc() {
  s_list = nullptr;
  menu_cancel_live_modes();
  setstat_search_menu_kind(0);
  set_texts();
  // The span read runs synchronously under the wait popup; no other path refills s_block.
  with_plain_popup(kSearchingData, read_time_block);
  skbd_send_state(SKBD_ITEM_SEARCH, 1);
}

void search_menu_enterfunc() {}

void search_menu_exitfunc() { skbd_send_state(SKBD_ITEM_SEARCH, 0); }

int search_menu_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  // While a warning is open every key returns 0, and SEARCH or ENTER only close it without
  // reaching the menu.
  if (s_message != nullptr) {
    if (is_key(msg, msg_key_search) || is_key(msg, msg_key_enter)) {
      popup_close(s_message);
      s_message = nullptr;
    }
    return 0;
  }
  // An open list takes every key.
  if (s_list != nullptr) return list_action(msg);

  // menu_item_step is asked first; a nonzero step moves the focus with wrap-around.
  if (const int step = menu_item_step(msg); step != 0) {
    move_focus(step);
    return 1;
  }
  switch (msg->id) {
    case msg_key_search:
      leave();
      return 1;
    case msg_key_left:
    // Left and right are consumed and do nothing.
    case msg_key_right:
      return 1;
    case msg_key_enter: {
      const int focus = s_screen.item_focus;
      // Backup goes through the device choice; items 0-4 open their screens straight from
      // kItemScreens.
      if (focus == SEARCH_ITEM_BACKUP)
        enter_backup_item();
      else if (focus >= 0 && focus < SEARCH_ITEM_BACKUP)
        menu_change(kItemScreens[focus]());
      return 1;
    }
    default:
      return 0;
  }
}

// ---- tests ----

void search_menu_set_sources(const search_menu_sources* sources) {
  // A null argument restores the real sources.
  s_sources = sources != nullptr ? sources : &kRealSources;
}

const backup_search_list* search_menu_device_list() { return &s_devices; }

void search_menu_reset() {
  // Closes any open popup and clears the spans, devices and choice, so each test starts from a
  // fresh menu.
  if (s_message != nullptr) popup_close(s_message);
  if (s_list != nullptr) popup_close(s_list);
  s_message = nullptr;
  s_list = nullptr;
  s_block = search_time_block{};
  s_devices = backup_search_list{};
  s_selection = 0;
  s_chosen = 0;
}
