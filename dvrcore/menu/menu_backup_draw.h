// The backup screen's page and popups (menu_backup.h is the screen): the
// state record the screen edits, each cell of the page, the size line that
// sets the estimate against the medium's free space, the notices, and the
// popup slots that follow the backup task through its messages.
//
// Threads: the main thread, except that the screen's state thread reads
// backup_state and burning.
#pragma once

#include <cstdint>

#include "bkup_control.h"
#include "main_msg.h"
#include "menu_setup_date.h"
#include "mid_fman_eve_files.h"
#include "mid_storage_main.h"
#include "mid_util_channels.h"

struct button_rec;

constexpr int BACKUP_DEVICES = MAX_STORAGE_DEVICE;  // what a scan lists at most
constexpr int BACKUP_TEXT = 100;                    // folder and file name texts (99 characters)
constexpr int BACKUP_MODEL_TEXT = 108;              // the chosen device's model (107 characters)
constexpr int BACKUP_DEV_NAME = 16;                 // the name shown for a device

// Page rows: 0 the heading, 1 the span, 2-5 the cameras, 6 names and AVI,
// 7 the size check, 8 device, Start and Cancel.
constexpr int BACKUP_ROW_SPAN = 1;
constexpr int BACKUP_ROW_CH_FIRST = 2;
constexpr int BACKUP_ROW_CH_LAST = 5;
constexpr int BACKUP_ROW_NAME = 6;
constexpr int BACKUP_ROW_CHECK = 7;
constexpr int BACKUP_ROW_DEVICE = 8;

// avi_mode
constexpr int BACKUP_AVI_FIXED = 1;   // CD and DVD: always AVI
constexpr int BACKUP_AVI_CHOICE = 3;  // other media: the operator chooses

// backup_state
constexpr int BACKUP_IDLE = 0;
constexpr int BACKUP_RUNNING = 1;
constexpr int BACKUP_ERASING = 2;

// Kinds of storage_kind the screen tells apart.
constexpr int BACKUP_KIND_CD = 3;
constexpr int BACKUP_KIND_DVD = 4;
constexpr int BACKUP_KIND_USB_HDD = 5;
constexpr int BACKUP_KIND_USB_MEMORY = 6;

// The screen's state, in its fields' order.  Cleared by the screen's
// initfunc unless a backup or erase was left running.
struct backup_screen_state {
  int32_t row;
  int32_t col;
  int32_t editing;                                                   // the dropdown or the spin box of row 1 is open
  int32_t year[2], month[2], day[2], hour[2], minute[2], second[2];  // [0] start, [1] end
  int32_t rec_first;
  int32_t rec_last;  // latest last record - 1
  int32_t span_start;
  int32_t span_end;
  int32_t dev_count;
  uint8_t dev_id[BACKUP_DEVICES][12];
  int32_t dev_sel;
  char dev_model[BACKUP_MODEL_TEXT];
  int64_t free_size;
  int32_t avi_mode;
  char16_t dev_text[BACKUP_DEVICES][BACKUP_DEV_NAME];
  int32_t dev_kind[BACKUP_DEVICES];
  int32_t ch_check[DVR_CHANNELS];
  int32_t group_check[4];
  int32_t size_checked;
  int64_t data_size;
  int32_t avi;
  int32_t has_data;
  char folder_name[BACKUP_TEXT];
  char file_name[BACKUP_TEXT];
  char kbd_text[BACKUP_TEXT];
  int32_t name_edited;
  int32_t burning;
  int32_t backup_state;
  int32_t from_keyboard;
  int32_t span_count;
  record_time_row spans[DVR_CHANNELS];
  uint64_t ch_size[DVR_CHANNELS];
  int32_t ch_seconds[DVR_CHANNELS];
};

// The six fields (DT_YEAR .. DT_SECOND) of side `side` (0 start, 1 end),
// and their time (UTC rules).
void backup_get_side(const backup_screen_state* s, int side, int parts[DT_PARTS]);
void backup_set_side(backup_screen_state* s, int side, const int parts[DT_PARTS]);
int32_t backup_side_time(const backup_screen_state* s, int side);

// The screen's records (menu_backup.cpp).
backup_screen_state* backup_state_rec();
int64_t backup_cdvd_margin();
// Whether the state thread should post its bar steps now, and telling it
// after backup_state or burning changed (main thread).
bool backup_thread_should_step();
void backup_thread_update();

// ---- drawing -------------------------------------------------------------------

// One cell of the page, focused or not; `buttons` the screen's two buttons
// for row 8 (null: row 8's cells 1 and 2 are not drawn).
void draw_backup_cell(backup_screen_state* s, const button_rec* buttons, int row, int col, int focused);
// The size line (size against free, both bytes) and the device line.
void draw_size_line(int64_t size, int64_t free, const char* model, int kind);
// The text the size line shows for `size` and `free` on a medium of `kind`
// ("1024.00M / 4.37G ( 23.42 % )"); `out` BACKUP_SIZE_TEXT bytes.
constexpr int BACKUP_SIZE_TEXT = 96;
void backup_size_text(int64_t size, int64_t free, int kind, char* out);
// The screen's draw callback.
void backup_draw();

// ---- popups ----------------------------------------------------------------------

constexpr int BACKUP_SLOT_RUNNING = 0;
constexpr int BACKUP_SLOT_ERASE = 1;
constexpr int BACKUP_SLOT_ERASING = 2;
constexpr int BACKUP_SLOT_RESULT = 3;
constexpr int BACKUP_SLOT_NODEVICE = 4;
constexpr int BACKUP_SLOT_NOTICE = 5;  // "Stop backup and retry." (another backup runs)
constexpr int BACKUP_SLOT_CHECK = 7;
constexpr int BACKUP_SLOTS = 8;

// Running slot variants beyond 0 and 1.
constexpr int BACKUP_RUN_PLAIN = 0;
constexpr int BACKUP_RUN_WAIT = 1;
constexpr int BACKUP_RUN_IMAGE = 2;  // msg 105, " [part/parts]"
constexpr int BACKUP_RUN_DISC = 3;   // msg 106

// Result slot variants.
constexpr int BACKUP_RESULT_OK = 0;
constexpr int BACKUP_RESULT_FAIL = 1;
constexpr int BACKUP_RESULT_STOP = 2;
constexpr int BACKUP_RESULT_ERASE_OK = 3;
constexpr int BACKUP_RESULT_MEDIA = 4;

// Opens a slot (a slot already open is closed first); p1 and p2 the part
// and parts of the image and disc variants.
void backup_popup_open(int slot, int variant, int part = 0, int parts = 0);
// Closes a slot: the popup's result word, 0 when it was closed.
int backup_popup_close(int slot);
bool backup_popup_is_open(int slot);
// Offers a message to the open popup: 1 when a popup took it, 0 when none is
// open.
int backup_popup_dispatch(const dvr_message* msg);
// Closes every slot without drawing (tests, leaving).
void backup_popup_reset();

// What the popups ask of the screen (menu_backup.cpp).
void backup_leave();
// check_erasable_storage of the screen's device source.
int backup_check_erasable(const uint8_t* guid);
// One trace line per popup slot counter ("var_popup_running = 0").
void backup_popup_trace_counters();
void backup_redraw_focus(int focused);
