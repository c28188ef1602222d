// The backup screen's page (cells, size line, notices) and its popup slots,
// which follow the backup task from Start (or an erase) to its result.
#include "menu_backup_draw.h"
#include "menu_backup_draw_testing.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_setup_date.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_layout.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "mid_util_variant.h"

namespace {

// Thresholds are strict in format_cd_value: a value must exceed a unit to be shown in it, so
// exactly 1024 bytes prints as "1024" and exactly 1073741824 prints as "1024.00M".
constexpr int kFont = 1;
constexpr uint32_t kNoticeInk = 0xBFC9EA;
constexpr int kNoticeY = 200;
constexpr int kRowHeight = 30;
constexpr int kCellPitch = MENU_ROW_PITCH;
constexpr int64_t kGiB = 1073741824;
constexpr int64_t kMiB = 1048576;
constexpr int64_t kKiB = 1024;
// Size-to-free percentages above this print as "( --- % )" instead of a number.
constexpr int kRatioLimit = 200;
// The value area that draw_size_line clears with the page colour before each redraw, so a shorter
// new text leaves none of the old one behind.
constexpr int kSizeAreaW = 255;
constexpr int kSizeAreaH = 17;

// Cell widths (pixels): the layout fixes only where cells start.
constexpr int kSpanCellW = 280;
constexpr int kGroupCellW = 76;
constexpr int kCameraCellW = 120;
constexpr int kCheckBoxDx = 55;
constexpr int kLabelCellW = 190;
constexpr int kValueCellW = 230;
constexpr int kAviCellW = 120;
constexpr int kDeviceCellW = 190;
// X offsets from x0() of the four channel cells in a camera row: column c (1 to 4) uses
// kCameraDx[c - 1].
constexpr int kCameraDx[4] = {80, 204, 328, 452};

const char16_t* const kHeadings[2] = {u"      Start Date / Time", u"      End Date / Time"};
const lang_text_row kFolderLabel = lang_same_text(u"Folder/Filename");
const lang_text_row kAviCaption = lang_same_text(u"          AVI");
const lang_text_row kCheckCaption = lang_same_text(u"        Check");
// The earlier build's captions and their place.
const lang_text_row kAviCaptionEarlier = lang_same_text(u"       AVI");
const lang_text_row kCheckCaptionEarlier = lang_same_text(u"     Check");
const lang_text_row kSizeLabel = lang_same_text(u"Select / Free:");
const lang_text_row kDevLabel = lang_same_text(u"Backup Dev      :");
const lang_text_row kNoDevice = lang_same_text(u"Error : No backup device.");
const lang_text_row kNoData = lang_same_text(u"Error : No backup data.");

// Each wrapper reads the layout again on every call, so the positions below follow the current
// margins, height and wide mode at the time of drawing.
int L() { return osg_left_margin(); }
int T() { return osg_top_margin(); }
int H() { return osg_get_height(); }
bool wide() { return setup_wide(); }
int x0() { return setup_table_x(); }
bool earlier() { return dvr_build_is_earlier(); }
// The AVI and Check cells share this x: the earlier build puts them 35 pixels further right, and
// wide mode adds 40 in both builds.
int avi_x() {
  if (earlier()) return L() + (wide() ? 552 : 512);
  return L() + (wide() ? 517 : 477);
}
// The check box sits 7 pixels into the caption cell in the earlier build (559 - 552) and 5 pixels
// in the current one (522 - 517).
int avi_box_x() {
  if (earlier()) return L() + (wide() ? 559 : 519);
  return L() + (wide() ? 522 : 482);
}
const char16_t* avi_caption() { return lang_text(earlier() ? kAviCaptionEarlier : kAviCaption); }
const char16_t* check_caption() { return lang_text(earlier() ? kCheckCaptionEarlier : kCheckCaption); }
// When set, each camera row draws only its group cell and no channel cells.
bool single_camera() { return getconf_monitoring_ptr()->only_one_channel != 0; }

// Rows 0 and 1 are one pitch apart from T() + 90. Camera rows 2 to 5 are 32 pixels apart from T()
// + 160, so row 4 is at T() + 224. Row 6 is fixed, and rows 7 and 8 are anchored to the screen
// bottom. Any row above 8 also lands on H() - 70.
int row_y(int row) {
  if (row <= 1) return T() + 90 + kCellPitch * row;
  if (row <= 5) return T() + 160 + 32 * (row - 2);
  if (row == 6) return T() + 304;
  if (row == 7) return H() - 110;
  return H() - 70;
}

// One cell at (x, y): its fill (focus colour when focused) and text.
void cell(int x, int y, int width, const char16_t* text, uint32_t state, int focused) {
  // The height is fixed at kRowHeight, and the y handed on is one cell pitch above the y given
  // here.
  const cell_rec c{SETUP_CELL_MARGIN, width, state};
  menu_draw_cell_ex(x, y - kCellPitch, 1, &c, kRowHeight, text, -1, CELL_DRAW_ALL, focused);
}

void check_box(int x, int y, int value) {
  int w = 0, h = 0;
  // Centres the box in a 30-pixel row using the unchecked bitmap's height; a 16-pixel bitmap lands
  // 7 pixels below y.
  cached_bmp_size(&w, &h, BMP_CHECK_NO);
  setup_draw_check(x, y + (kRowHeight - h) / 2, value != 0);
}

void widen(const char* s, char16_t* out, size_t units) { wstr_from_str(out, units, s); }

// Column 0 is the start side and any other column is the end side. The side's stored fields are
// turned into a time, printed as "date   clock" and widened into a 280-pixel cell.
void draw_span_cell(backup_screen_state* s, int col, int focused) {
  const int y = row_y(0);
  const int x = col == 0 ? x0() : L() + (wide() ? 360 : 320);
  const time_t t = backup_side_time(s, col);
  // Holds both texts, the three-space separator and the terminator.
  char date[DATE_TIME_TEXT] = {}, clock[DATE_TIME_TEXT] = {}, both[2 * DATE_TIME_TEXT + 4] = {};
  format_date_time(0, 0, t, date, clock);
  std::snprintf(both, sizeof both, "%s   %s", date, clock);
  std::fprintf(stderr, "%s:%d,#### time str = %s\n", __FILE__, __LINE__, both);
  // Sized in UTF-16 units equal to the narrow buffer's byte count, so every byte plus the
  // terminator fits.
  char16_t w[sizeof both] = {};
  widen(both, w, sizeof both);
  const cell_rec c{10, kSpanCellW, cell_state(0, 1)};
  menu_draw_cell(x, y, 1, &c, w, -1, CELL_DRAW_ALL, focused);
}

void draw_camera_cell(backup_screen_state* s, int row, int col, int focused) {
  const int y = row_y(row);
  // Column 0 is the group cell: "CH" followed by the all_right bitmap, placed 5 pixels after the
  // text that starts 10 pixels in.
  if (col == 0) {
    cell(x0(), y, kGroupCellW, u"CH", cell_state(0, 1), focused);
    int tw = 0, th = 0;
    wtext_size(u"CH", kFont, &tw, &th);
    bmp_image* b = read_bmp("all_right.bmp");
    int bw = 0, bh = 0;
    bmp_get_size(&bw, &bh, b);
    // The bitmap is drawn only when it loaded.
    if (b != nullptr) draw_bmp(x0() + 10 + tw + 5, y + (kRowHeight - bh) / 2, b);
    bmp_free(b);
    return;
  }
  // Channels run 1 to 16 across rows 2 to 5 and columns 1 to 4. For example, row 3 column 2 gives
  // channel 6, whose box reads ch_check[5].
  const int ch = 4 * (row - 2) + col;
  char16_t text[8] = {};
  char narrow[8] = {};
  // "%2d" pads single digits, giving "CH 6" and "CH16"; both fit the 8-unit buffers.
  std::snprintf(narrow, sizeof narrow, "CH%2d", ch);
  widen(narrow, text, 8);
  const int x = x0() + kCameraDx[col - 1];
  cell(x, y, kCameraCellW, text, cell_state(0, 1), focused);
  check_box(x + kCheckBoxDx, y, s->ch_check[ch - 1]);
}

void draw_name_cell(backup_screen_state* s, int col, int focused) {
  const int y = row_y(6);
  // Column 0 is the label plus an unfocusable value cell showing "folder / file". Column 1 is the
  // AVI caption with its box.
  if (col == 0) {
    cell(x0(), y, kLabelCellW, lang_text(kFolderLabel), cell_state(0, 1), focused);
    // For cur_lang 1 or 3 the value cell starts at 276 and is 160 wide, instead of starting at 196
    // and being 230 wide.
    const bool narrow_slot = cur_lang == 1 || cur_lang == 3;
    char value[2 * BACKUP_TEXT + 4] = {};
    std::snprintf(value, sizeof value, "%s / %s", s->folder_name, s->file_name);
    char16_t w[sizeof value] = {};
    widen(value, w, sizeof value);
    cell(x0() + (narrow_slot ? 276 : 196), y, narrow_slot ? 160 : kValueCellW, w, cell_state(1, 1), 0);
    return;
  }
  // With the format fixed (CD/DVD) the AVI cell cannot take the focus.
  cell(avi_x(), y, kAviCellW, avi_caption(), cell_state(0, s->avi_mode == BACKUP_AVI_FIXED ? 2 : 1), focused);
  // Passes y + 2 (7 - (30 - 20) / 2), to which check_box adds its own centring.
  check_box(avi_box_x(), y + 7 - (kRowHeight - 20) / 2, s->avi);
}

// Row 7 has only the Check cell, in the AVI column; its box shows size_checked.
void draw_check_cell(backup_screen_state* s, int focused) {
  const int y = row_y(7);
  cell(avi_x(), y, kAviCellW, check_caption(), cell_state(0, 1), focused);
  check_box(avi_box_x(), y + 7 - (kRowHeight - 20) / 2, s->size_checked);
}

// Centres the warning bitmap and the text together in the usable width at a fixed y of 200, which
// does not depend on T(). The text starts 10 pixels after the bitmap and is vertically centred on
// it.
void draw_notice(const lang_text_row& text) {
  bmp_image* b = read_bmp("util_warning2.bmp");
  int bw = 0, bh = 0, tw = 0, th = 0;
  bmp_get_size(&bw, &bh, b);
  const char16_t* t = lang_text(text);
  wtext_size(t, kFont, &tw, &th);
  const int x = L() + (osg_usable_width() - bw - tw) / 2;
  if (b != nullptr) draw_bmp(x, kNoticeY, b);
  bmp_free(b);
  draw_wtext(x + bw + 10, kNoticeY + (bh - th) / 2, t, kNoticeInk, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
}

// For example, 1572864 is above kMiB but not kGiB, so it prints "1.50M"; 1000 prints as "1000".
void format_cd_value(int64_t v, char* out, size_t n) {
  if (v > kGiB)
    std::snprintf(out, n, "%.02fG", static_cast<double>(v) / 1073741824.0);
  else if (v > kMiB)
    std::snprintf(out, n, "%.02fM", static_cast<double>(v) / 1048576.0);
  else if (v > kKiB)
    std::snprintf(out, n, "%.02fK", static_cast<double>(v) / 1024.0);
  else
    std::snprintf(out, n, "%" PRId64, v);
}

// ---- popups ----

constexpr int kLineChars = 96;

// One record per popup slot, indexed by the BACKUP_SLOT_* values.
struct slot_rec {
  popup_rec* popup;
  // Raised on each open and lowered on each close, so it reads 1 while the slot's popup is up; it
  // is printed by backup_popup_trace_counters.
  int counter;
  // The variant given to backup_popup_open; it is reported only while the popup is open.
  int variant;
  char16_t line[kLineChars];  // the text it shows
  // The percentage the task last reported to a kind-6 bar: the screen's own
  // bar steps carry none and leave it as it was.
  int percent;
  // The disc-writing box's result word: its one button ("Exit") is 1, and
  // LEFT/RIGHT switch it to 0 ("Stop", the button drawn without focus) and
  // back, as on the two-button box.  The box itself ignores them.
  int disc_word;
};
// Every slot starts empty, and backup_popup_reset returns all of them to this state.
slot_rec s_slots[BACKUP_SLOTS] = {};
// The empty name keeps slot 6's counter out of the trace.
const char* const kCounterNames[BACKUP_SLOTS] = {"var_popup_running",
                                                 "var_popup_erase",
                                                 "var_popup_erasing",
                                                 "var_popup",
                                                 "var_popup_nodevice",
                                                 "var_popup_notice",
                                                 "",
                                                 "var_popup_check"};

const lang_text_row kRunning = lang_same_text(u"Now running backup..");
const lang_text_row kWait = lang_same_text(u"Please wait a few seconds");
const lang_text_row kCopyDisc = lang_same_text(u"     Copy data to CD/DVD");
const lang_text_row kEraseAsk = lang_same_text(u"Erase data of CD/DVD");
const lang_text_row kErasing = lang_same_text(u"Running erasing");
const lang_text_row kSearching = lang_same_text(u"Now searching device...");
const lang_text_row kNoDev = lang_same_text(u"No Device");
const lang_text_row kRetry = lang_same_text(u"Stop backup and retry.");
// Indexed by the BACKUP_RESULT_* value; kResultKinds runs parallel and picks an info or warning
// box for each result.
const char16_t* const kResults[5] = {u"Backup OK", u"Backup Fail", u"Backup Stop", u"Erase OK", u"Check Your Media..."};
const lang_list_row kResultList = lang_same_list(kResults);
const int kResultKinds[5] = {POPUP_INFO, POPUP_WARNING, POPUP_WARNING, POPUP_INFO, POPUP_WARNING};

// What a slot's popup shows: its text and kind.
struct popup_look {
  const lang_text_row* text;
  int kind;
};
// The running slot by variant (plain, wait, image, disc).
const popup_look kRunLooks[4] = {{&kRunning, POPUP_PROGRESS},
                                 {&kWait, POPUP_MESSAGE},
                                 {&kRunning, POPUP_PROGRESS},
                                 {&kCopyDisc, POPUP_PROGRESS_PLAIN}};
// The other slots (the result's: by variant, above; slot 6 is none).
const popup_look kSlotLooks[BACKUP_SLOTS] = {{nullptr, POPUP_MESSAGE},          {&kEraseAsk, POPUP_QUESTION},
                                             {&kErasing, POPUP_PROGRESS_PLAIN}, {nullptr, POPUP_MESSAGE},
                                             {&kNoDev, POPUP_WARNING},          {&kRetry, POPUP_WARNING},
                                             {nullptr, POPUP_MESSAGE},          {&kSearching, POPUP_MESSAGE}};

bool is_key(const dvr_message* m, uint32_t id) { return m->id == id; }
bool menu_or_enter(const dvr_message* m) { return is_key(m, msg_key_menu) || is_key(m, msg_key_enter); }

// MENU or ENTER closes the box and leaves the screen. Like every handler here, it consumes every
// message by returning 1.
int dispatch_nodevice(const dvr_message* msg) {
  if (menu_or_enter(msg)) {
    backup_popup_close(BACKUP_SLOT_NODEVICE);
    backup_leave();
  }
  return 1;
}

// Closes the notice but stays on the screen.
int dispatch_notice(const dvr_message* msg) {
  if (menu_or_enter(msg)) backup_popup_close(BACKUP_SLOT_NOTICE);
  return 1;
}

// MENU or ENTER abandons the erase popup and leaves. The erase result returns the screen to idle
// and shows "Erase OK" when p1 is 0, or "Check Your Media..." otherwise. Progress steps go to the
// popup's bar.
int dispatch_erasing(const dvr_message* msg) {
  backup_screen_state* s = backup_state_rec();
  if (menu_or_enter(msg)) {
    backup_popup_close(BACKUP_SLOT_ERASING);
    backup_leave();
  } else if (is_key(msg, msg_backup_dev_erase_result)) {
    backup_popup_close(BACKUP_SLOT_ERASING);
    s->backup_state = BACKUP_IDLE;
    backup_popup_open(BACKUP_SLOT_RESULT, msg->p1 == 0 ? BACKUP_RESULT_ERASE_OK : BACKUP_RESULT_MEDIA);
  } else if (is_key(msg, msg_backup_progress)) {
    popup_key(s_slots[BACKUP_SLOT_ERASING].popup, msg);
  }
  return 1;
}

int dispatch_erase_question(const dvr_message* msg) {
  backup_screen_state* s = backup_state_rec();
  // Acts only once the question box reports a finished key and that key is MENU or ENTER.
  const int done = popup_key(s_slots[BACKUP_SLOT_ERASE].popup, msg);
  if (!done || !menu_or_enter(msg)) return 1;
  const int result = backup_popup_close(BACKUP_SLOT_ERASE);
  // ENTER with the close result 0 starts the erase. The selected device's id travels as a pointer
  // value in p1, and the screen shows the erasing popup and marks the disc busy.
  if (is_key(msg, msg_key_enter) && result == 0) {
    send_message(msg_backup_dev_erase, reinterpret_cast<uintptr_t>(s->dev_id[s->dev_sel]), 0, 0, 1);
    backup_popup_open(BACKUP_SLOT_ERASING, 0);
    setstat_cd_busy(1);
    s->backup_state = BACKUP_ERASING;
    return 1;
  }
  // Any other answer puts the focus back on column 0 and redraws it.
  s->col = 0;
  backup_redraw_focus(1);
  return 1;
}

int dispatch_running(const dvr_message* msg) {
  backup_screen_state* s = backup_state_rec();
  popup_rec* p = s_slots[BACKUP_SLOT_RUNNING].popup;
  // A message-kind popup is the "Please wait" box opened after Stop. While it shows, keys and
  // progress are ignored, and only image, burn and result messages act.
  const bool waiting = p != nullptr && p->kind == POPUP_MESSAGE;
  switch (msg->id) {
    case msg_key_enter:
    case msg_key_menu: {
      if (waiting) return 1;
      if (!popup_key(p, msg)) return 1;
      // For the disc box the popup's own close result is replaced by disc_word, which LEFT/RIGHT
      // set: 0 means Stop.
      const bool disc = p->kind == POPUP_PROGRESS_PLAIN;
      const int word = s_slots[BACKUP_SLOT_RUNNING].disc_word;
      int result = backup_popup_close(BACKUP_SLOT_RUNNING);
      if (disc) result = word;
      // Stop shows the wait box and asks the task to stop. Any other outcome leaves the screen.
      if (is_key(msg, msg_key_enter) && result == 0) {
        backup_popup_open(BACKUP_SLOT_RUNNING, BACKUP_RUN_WAIT);
        send_message(msg_backup_stop, 0, 0, 0, 1);
      } else {
        backup_leave();
      }
      return 1;
    }
    case msg_key_left:
    case msg_key_right:
      if (waiting) return 1;
      // The disc box has one button, redrawn with focus only while the word is 1 (Exit).
      if (p->kind == POPUP_PROGRESS_PLAIN) {
        int& word = s_slots[BACKUP_SLOT_RUNNING].disc_word;
        word = word == 0 ? 1 : 0;
        menu_draw_button(&p->buttons[0], word);
      } else {
        popup_key(p, msg);
      }
      return 1;
    case msg_backup_progress: {
      if (waiting) return 1;
      // p3 travels as uintptr_t and is read back as a signed 32-bit value, so 0xFFFFFFFF becomes
      // -1 and marks a step without a percentage.
      const int percent = static_cast<int>(static_cast<int32_t>(msg->p3));
      slot_rec& slot = s_slots[BACKUP_SLOT_RUNNING];
      if (percent >= 0) {
        slot.percent = percent;
        popup_key(p, msg);
      } else {
        // A bar step without a percentage: the bar moves, the percentage
        // shown stays the task's last.
        dvr_message step = *msg;
        step.p3 = static_cast<uintptr_t>(slot.percent);
        popup_key(p, &step);
      }
      return 1;
    }
    case msg_backup_make_image:
      s->burning = 0;
      // After Stop the wait popup stays until the result.
      if (!waiting)
        backup_popup_open(BACKUP_SLOT_RUNNING, BACKUP_RUN_IMAGE, static_cast<int>(msg->p1), static_cast<int>(msg->p2));
      return 1;
    case msg_backup_cd_burn:
      if (!waiting)
        backup_popup_open(BACKUP_SLOT_RUNNING, BACKUP_RUN_DISC, static_cast<int>(msg->p1), static_cast<int>(msg->p2));
      s->burning = 1;
      return 1;
    case msg_backup_result: {
      s->burning = 0;
      s->backup_state = BACKUP_IDLE;
      backup_popup_close(BACKUP_SLOT_RUNNING);
      // BACKUP_OK maps to OK and BACKUP_STOP to Stop; any other p1 counts as a failure.
      const int v = msg->p1 == static_cast<uintptr_t>(BACKUP_OK)     ? BACKUP_RESULT_OK
                    : msg->p1 == static_cast<uintptr_t>(BACKUP_STOP) ? BACKUP_RESULT_STOP
                                                                     : BACKUP_RESULT_FAIL;
      backup_popup_open(BACKUP_SLOT_RESULT, v);
      return 1;
    }
    default:
      return 1;
  }
}

// Once the result box reports a finished MENU or ENTER, it closes and the screen is left.
int dispatch_result(const dvr_message* msg) {
  const int done = popup_key(s_slots[BACKUP_SLOT_RESULT].popup, msg);
  if (done && menu_or_enter(msg)) {
    backup_popup_close(BACKUP_SLOT_RESULT);
    backup_leave();
  }
  return 1;
}

}  // namespace

// ---- the span's fields ----

void backup_get_side(const backup_screen_state* s, int side, int parts[DT_PARTS]) {
  // Each field array is indexed by side (0 start, 1 end), and parts come out in year-to-second
  // order.
  const int32_t* const fields[DT_PARTS] = {s->year, s->month, s->day, s->hour, s->minute, s->second};
  for (int p = 0; p < DT_PARTS; ++p) parts[p] = fields[p][side];
}

void backup_set_side(backup_screen_state* s, int side, const int parts[DT_PARTS]) {
  int32_t* const fields[DT_PARTS] = {s->year, s->month, s->day, s->hour, s->minute, s->second};
  for (int p = 0; p < DT_PARTS; ++p) fields[p][side] = parts[p];
}

int32_t backup_side_time(const backup_screen_state* s, int side) {
  int parts[DT_PARTS];
  backup_get_side(s, side, parts);
  // The span time is narrowed to 32 bits.
  return static_cast<int32_t>(date_parts_time(parts));
}

// ---- cells ----

void draw_backup_cell(backup_screen_state* s, const button_rec* buttons, int row, int col, int focused) {
  std::fprintf(stderr, "%s:%d,row = %d\n", __FILE__, __LINE__, row);
  // Row 0 holds the two headings, drawn without focus whatever the focus argument is.
  switch (row) {
    case 0: {
      const int x = col == 0 ? x0() : L() + (wide() ? 360 : 320);
      const cell_rec c{10, kSpanCellW, cell_state(1, 1)};
      menu_draw_cell(x, row_y(0), 0, &c, kHeadings[col == 0 ? 0 : 1], -1, CELL_DRAW_ALL, 0);
      break;
    }
    case 1:
      draw_span_cell(s, col, focused);
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      draw_camera_cell(s, row, col, focused);
      break;
    case 6:
      draw_name_cell(s, col, focused);
      break;
    case 7:
      draw_check_cell(s, focused);
      break;
    case 8:
      if (col == 0) {
        // With no device the cell is empty and uses state 1; a non-empty name uses state 3.
        const char16_t* t = s->dev_count > 0 ? s->dev_text[s->dev_sel] : u"";
        cell(x0(), row_y(8), kDeviceCellW, t, cell_state(t[0] != 0 ? 3 : 1, 1), focused);
      } else if (buttons != nullptr && col <= 2) {
        menu_draw_button(&buttons[col - 1], focused);
      }
      break;
    default:
      break;
  }
}

// ---- size line ----

void backup_size_text(int64_t size, int64_t free, int kind, char* out) {
  // out must hold BACKUP_SIZE_TEXT bytes, since the final line is cut to that length.
  char sizes[64] = {};
  if (kind == BACKUP_KIND_CD) {
    char a[24] = {}, b[24] = {};
    format_cd_value(size, a, sizeof a);
    format_cd_value(free, b, sizeof b);
    std::snprintf(sizes, sizeof sizes, "%s / %s", a, b);
  } else {
    midstr_normalized_size(size, free, sizes);
  }
  char ratio[32] = {};
  // The integer percentage only chooses the case. For example, size 300 with free 100 gives 300,
  // which prints "( --- % )", while size 50 with free 200 gives 25 and prints "( 25.00 % )".
  const int64_t p = free != 0 ? size * 100 / free : 0;
  // With nothing free, any size is past every ratio.
  if (p > kRatioLimit || (free == 0 && size > 0))
    std::snprintf(ratio, sizeof ratio, "( --- %% )");
  else if (p == 0 && free == 0)
    std::snprintf(ratio, sizeof ratio, "( %.02f %% )", 0.0);
  else
    std::snprintf(ratio, sizeof ratio, "( %.02f %% )", static_cast<double>(size) * 100.0 / static_cast<double>(free));
  std::snprintf(out, BACKUP_SIZE_TEXT, "%s %s", sizes, ratio);
}

void draw_size_line(int64_t size, int64_t free, const char* model, int kind) {
  std::fprintf(stderr, "%s:%d,filesize = %" PRId64 ", freesize = %" PRId64 ", model = %s\n", __FILE__, __LINE__, size,
               free, model);
  const int x = x0();
  // For cur_lang 4 or 9 the values start 10 pixels further right in an area 10 pixels narrower.
  const int vx = x + ((cur_lang == 4 || cur_lang == 9) ? 180 : 170);
  const int vw = (cur_lang == 4 || cur_lang == 9) ? 245 : kSizeAreaW;
  // The size line sits 20 pixels above the device model line.
  const int size_y = H() - 110, dev_y = H() - 90;
  draw_wtext(x, dev_y, lang_text(kDevLabel), OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  draw_wtext(x, size_y, lang_text(kSizeLabel), OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  osg_fill_rect(vx, size_y, vw, kSizeAreaH, OSG_PAGE, 0);
  char text[BACKUP_SIZE_TEXT] = {};
  backup_size_text(size, free, kind, text);
  draw_text(vx, size_y, text, OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  osg_fill_rect(vx, dev_y, vw, kSizeAreaH, OSG_PAGE, 0);
  draw_text(vx, dev_y, model != nullptr ? model : "", OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
}

// ---- the page ----

void backup_draw() {
  backup_screen_state* s = backup_state_rec();
  menu_desc* screen = menu_get_current();
  const button_rec* buttons = screen != nullptr ? screen->buttons : nullptr;
  // With no device or no data, only the notice is drawn. The focus is forced to column 1, and
  // buttons[1] is drawn focused.
  if (s->dev_count == 0 || s->has_data != 1) {
    draw_notice(s->dev_count == 0 ? kNoDevice : kNoData);
    s->col = 1;
    if (buttons != nullptr) menu_draw_button(&buttons[1], 1);
    return;
  }
  // Cells per row: 2 for the span rows, 5 (or 1 for a single camera) for the channel rows, 2 for
  // the name row, only column 1 for the check row, and 3 for the device row.
  for (int row = 0; row <= BACKUP_ROW_DEVICE; ++row) {
    int cells = 1;
    if (row <= 1) cells = 2;
    if (row >= BACKUP_ROW_CH_FIRST && row <= BACKUP_ROW_CH_LAST) cells = single_camera() ? 1 : 5;
    if (row == BACKUP_ROW_NAME) cells = 2;
    if (row == BACKUP_ROW_CHECK) {
      draw_backup_cell(s, buttons, row, 1, s->row == row);
      continue;
    }
    if (row == BACKUP_ROW_DEVICE) cells = 3;
    for (int c = 0; c < cells; ++c) {
      // From the name row on, only column 0 is drawn focused here. Focus on the AVI cell or a
      // button shows only when the focused cell is redrawn after the loop.
      const bool focused = row == s->row && ((row >= BACKUP_ROW_NAME) ? c == 0 && s->col == 0 : c == s->col);
      draw_backup_cell(s, buttons, row, c, focused);
    }
  }
  // Drawing the page again during a task restores its popup. A run adds backup_cdvd_margin to the
  // size shown and reopens the plain running popup. An erase reopens the erasing popup without the
  // size line.
  switch (s->backup_state) {
    case BACKUP_RUNNING:
      setstat_cd_busy(1);
      draw_size_line(s->data_size + backup_cdvd_margin(), s->free_size, s->dev_model, s->dev_kind[s->dev_sel]);
      backup_popup_open(BACKUP_SLOT_RUNNING, BACKUP_RUN_PLAIN);
      break;
    case BACKUP_ERASING:
      setstat_cd_busy(1);
      backup_popup_open(BACKUP_SLOT_ERASING, 0);
      break;
    default:
      setstat_cd_busy(0);
      draw_size_line(s->data_size, s->free_size, s->dev_model, s->dev_kind[s->dev_sel]);
      // The keyboard flag is used up by one draw, which then skips both the focus redraw and the
      // erase check.
      if (s->from_keyboard == 1) {
        s->from_keyboard = 0;
        break;
      }
      // An erasable medium, reported as 1 or more, draws the focused cell unfocused and asks
      // whether to erase.
      if (backup_check_erasable(s->dev_id[s->dev_sel]) < 1) {
        draw_backup_cell(s, buttons, s->row, s->col, 1);
      } else {
        draw_backup_cell(s, buttons, s->row, s->col, 0);
        backup_popup_open(BACKUP_SLOT_ERASE, 0);
      }
      break;
  }
}

// ---- popups ----

void backup_popup_open(int slot, int variant, int part, int parts) {
  // Out-of-range slots are ignored. A popup already in the slot is closed first, so the counter
  // stays at 1.
  if (slot < 0 || slot >= BACKUP_SLOTS) return;
  if (s_slots[slot].popup != nullptr) backup_popup_close(slot);
  // Static so the pointer handed to popup_init outlives this call; only the image variant receives
  // it.
  static int one_percent = 1;
  popup_look look = kSlotLooks[slot];
  const char16_t* text = look.text != nullptr ? lang_text(*look.text) : nullptr;
  void* arg = nullptr;
  if (slot == BACKUP_SLOT_RUNNING) {
    // Running variants outside 0 to 3 fall back to plain, and result variants outside 0 to 4 fall
    // back to Fail.
    look = kRunLooks[variant >= 0 && variant < 4 ? variant : BACKUP_RUN_PLAIN];
    text = lang_text(*look.text);
    if (variant == BACKUP_RUN_IMAGE) arg = &one_percent;
  } else if (slot == BACKUP_SLOT_RESULT) {
    const int v = variant >= 0 && variant < 5 ? variant : BACKUP_RESULT_FAIL;
    text = lang_list(kResultList)[v];
    look.kind = kResultKinds[v];
  }
  if (text == nullptr) return;
  char16_t line[kLineChars] = {};
  wstr_copy(line, kLineChars, text);
  // Image and disc variants append the part counter, so part 2 of 3 reads "Now running backup..
  // [2/3]"; a zero part or count appends nothing.
  if (slot == BACKUP_SLOT_RUNNING && (variant == BACKUP_RUN_IMAGE || variant == BACKUP_RUN_DISC) && part != 0 &&
      parts != 0) {
    char extra[32] = {};
    std::snprintf(extra, sizeof extra, " [%d/%d]", part, parts);
    char16_t w[32] = {};
    wstr_from_str(w, 32, extra);
    wstr_cat(line, kLineChars, w);
  }
  const int kind = look.kind;
  const char16_t* const lines[1] = {line};
  slot_rec& r = s_slots[slot];
  r.popup = popup_init(lines, 1, arg, kind, -1);
  ++r.counter;
  r.variant = variant;
  wstr_copy(r.line, kLineChars, line);
  // The percentage starts at 1 for the image variant and at 0 otherwise, and the disc word starts
  // on Exit.
  r.percent = arg != nullptr ? one_percent : 0;
  r.disc_word = 1;
}

int backup_popup_close(int slot) {
  // An empty or out-of-range slot returns 0 without touching its counter.
  if (slot < 0 || slot >= BACKUP_SLOTS || s_slots[slot].popup == nullptr) return 0;
  const int result = popup_close(s_slots[slot].popup);
  s_slots[slot].popup = nullptr;
  --s_slots[slot].counter;
  return result;
}

bool backup_popup_is_open(int slot) { return slot >= 0 && slot < BACKUP_SLOTS && s_slots[slot].popup != nullptr; }

backup_popup_view backup_popup_slot(int slot) {
  // When the popup is closed, the view reports variant -1 and an empty line, but still reports the
  // counter, percentage and disc word.
  if (slot < 0 || slot >= BACKUP_SLOTS) return backup_popup_view{};
  const slot_rec& r = s_slots[slot];
  return backup_popup_view{
      r.popup,    r.popup != nullptr ? r.variant : -1, r.popup != nullptr ? r.line : u"", r.counter, r.percent,
      r.disc_word};
}

// Only the first open slot in this order gets the message, so a notice takes precedence over every
// other popup. A 0 result means no popup was open.
int backup_popup_dispatch(const dvr_message* msg) {
  if (backup_popup_is_open(BACKUP_SLOT_NOTICE)) return dispatch_notice(msg);
  if (backup_popup_is_open(BACKUP_SLOT_NODEVICE)) return dispatch_nodevice(msg);
  if (backup_popup_is_open(BACKUP_SLOT_ERASING)) return dispatch_erasing(msg);
  if (backup_popup_is_open(BACKUP_SLOT_ERASE)) return dispatch_erase_question(msg);
  if (backup_popup_is_open(BACKUP_SLOT_RUNNING)) return dispatch_running(msg);
  if (backup_popup_is_open(BACKUP_SLOT_RESULT)) return dispatch_result(msg);
  return 0;
}

// Closes each open popup directly and then zeroes its record, so counters restart at 0 rather than
// being lowered.
void backup_popup_reset() {
  for (int i = 0; i < BACKUP_SLOTS; ++i) {
    if (s_slots[i].popup != nullptr) popup_close(s_slots[i].popup);
    s_slots[i] = slot_rec{};
  }
}

// Prints one line per named slot, skipping slot 6.
void backup_popup_trace_counters() {
  for (int i = 0; i < BACKUP_SLOTS; ++i)
    if (kCounterNames[i][0] != '\0') std::fprintf(stderr, "%s = %d\n", kCounterNames[i], s_slots[i].counter);
}
