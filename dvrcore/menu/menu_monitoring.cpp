// The Monitoring screen (menu_monitoring.h).
#include "menu_monitoring.h"
#include "menu_monitoring_testing.h"

#include <cstddef>
#include <cstring>

#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_page.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

constexpr int kTitleEntry = 11;  // "Monitoring"
constexpr int kRows = 10;
constexpr int kButtonRow = kRows;
constexpr int kSubRows = 5;  // rows 0-4 carry a sub-label
constexpr int kOk = 0;
constexpr int kCancel = 1;
constexpr int kOsgBarRow = 2;  // "OSG Display" spans rows 1-4: the bar over rows 2-4
constexpr int kMultiSeqRow = 9;
constexpr int kMultiSeqRowsUp = 5;  // its list opens on row 4's line

constexpr int kWidthA = 310;
constexpr int kWidthB = 140;
constexpr int kLessC = 515, kLessCWide = 595;
constexpr int kLessD = 375, kLessDWide = 455;
constexpr int kMargin = 10;
constexpr uint32_t kStateA = 0x02;
constexpr uint32_t kStateB = 0x01;
constexpr uint32_t kStateValue = 0x10;
constexpr int kPaleText = int(cell_state(0, 0));

// Display mode 18 (one played tile among eight live ones) and the tiles
// PB Channel Position reserves.
constexpr int kPbLayout = DISPLAY_PB_1_LIVE_8;
constexpr int kPbTileRightDown = 8;
constexpr int kPbTileCenter = 4;

// The words the screen edits: all but only_one_channel.
constexpr size_t kEditedBytes = offsetof(monitoring_conf, only_one_channel);
static_assert(kEditedBytes == 40, "ten edited words");

const char16_t* const kLabelTexts[kRows] = {u"Event Monitoring",
                                            u"OSG Display",
                                            u"",
                                            u"",
                                            u"",
                                            u"Spot Out Channel",
                                            u"Spot Out Event Monitor",
                                            u"Monitor Out",
                                            u"PB Channel Position",
                                            u"Multi Channel Seq."};
const char16_t* const kSubTexts[kSubRows] = {u"Duration", u"Date", u"Time", u"Title", u"Status"};
const char16_t* const kDurTexts[7] = {u"Off", u"3sec", u"5sec", u"10sec", u"20sec", u"30sec", u"Continuous"};
const char16_t* const kOnOffTexts[2] = {u"Off", u"On"};
const char16_t* const kSpotTexts[17] = {u"CH1",  u"CH2",  u"CH3",  u"CH4",  u"CH5",      u"CH6",
                                        u"CH7",  u"CH8",  u"CH9",  u"CH10", u"CH11",     u"CH12",
                                        u"CH13", u"CH14", u"CH15", u"CH16", u"Auto Seq."};
const char16_t* const kMonitorTexts[2] = {u"Composite Out", u"VGA Out"};
const char16_t* const kPbTexts[2] = {u"Right Down", u"Center"};
const char16_t* const kSeqTexts[6] = {u"Off", u" 3sec", u" 5sec", u"10sec", u"20sec", u"30sec"};
const char16_t* const kGraphicLines[1] = {u"Graphic mode changed. Need to restart."};
const char16_t* const kChannelLines[1] = {u"Channel mode changed. Need to restart."};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const lang_list_row kSubLabels = lang_same_list(kSubTexts);
const lang_list_row kDurations = lang_same_list(kDurTexts);
const lang_list_row kOnOff = lang_same_list(kOnOffTexts);
const lang_list_row kSpots = lang_same_list(kSpotTexts);
const lang_list_row kMonitors = lang_same_list(kMonitorTexts);
const lang_list_row kPbPlaces = lang_same_list(kPbTexts);
const lang_list_row kSeqs = lang_same_list(kSeqTexts);
const lang_list_row kGraphicChanged = lang_same_list(kGraphicLines);
const lang_list_row kChannelChanged = lang_same_list(kChannelLines);

// Where a row's list opens.
enum class list_place { on_row, table_top, rows_up };

// One row: its word, options and list.
struct monitoring_item {
  int32_t monitoring_conf::*word;
  const lang_list_row* options;
  int count;
  list_place place;
  bool pale_in_one_channel;
  bool uncapped;  // the list as wide as the cell, beyond 190 pixels
};
const monitoring_item kItems[kRows] = {
    {&monitoring_conf::eve_dur, &kDurations, 7, list_place::on_row, true, false},
    {&monitoring_conf::osg_date, &kOnOff, 2, list_place::on_row, false, false},
    {&monitoring_conf::osg_time, &kOnOff, 2, list_place::on_row, false, false},
    {&monitoring_conf::osg_title, &kOnOff, 2, list_place::on_row, false, false},
    {&monitoring_conf::osg_status, &kOnOff, 2, list_place::on_row, false, false},
    {&monitoring_conf::spot_out, &kSpots, 17, list_place::table_top, true, false},
    {&monitoring_conf::spot_eve_dur, &kDurations, 7, list_place::table_top, true, false},
    {&monitoring_conf::monitor_out, &kMonitors, 2, list_place::on_row, false, true},
    {&monitoring_conf::pb_channel, &kPbPlaces, 2, list_place::on_row, false, false},
    {&monitoring_conf::multi_channel, &kSeqs, 6, list_place::rows_up, false, false},
};

// ---- the screen's state ----
monitoring_conf s_work;
dropdown_rec* s_dropdown = nullptr;
popup_rec* s_popup = nullptr;
menu_getter s_reboot_popup = get_reboot_popup_menu;

int monitoring_row_key(int row, dvr_message* msg, row_rec* self);
void monitoring_draw_row(int row, int flags, int focused);
int monitoring_table_key(dvr_message* msg);

cell_rec s_cell_a = {kMargin, kWidthA, kStateA};
cell_rec s_cell_b = {kMargin, kWidthB, kStateB};
cell_rec s_cell_c = {kMargin, 0, kStateValue};
cell_rec s_cell_d = {kMargin, 0, kStateValue};
cell_rec* s_sub_cells[4] = {&s_cell_a, &s_cell_b, &s_cell_c, nullptr};
cell_rec* s_plain_cells[3] = {&s_cell_a, &s_cell_d, nullptr};
row_rec s_sub_row = {s_sub_cells, monitoring_row_key, monitoring_draw_row};
row_rec s_plain_row = {s_plain_cells, monitoring_row_key, monitoring_draw_row};
row_rec* s_rows[kRows + 1] = {&s_sub_row,   &s_sub_row,   &s_sub_row,   &s_sub_row,   &s_sub_row, &s_plain_row,
                              &s_plain_row, &s_plain_row, &s_plain_row, &s_plain_row, nullptr};
table_rec s_table = {0, 0, 0, 2, s_rows, kRows, monitoring_table_key, nullptr};
table_rec* s_tables[] = {&s_table, nullptr};
button_rec s_buttons[2] = {};

void monitoring_initfunc();
void monitoring_enterfunc();
void monitoring_exitfunc();
int monitoring_action(dvr_message* msg);
void monitoring_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_MONITORING)
                         .tables(s_tables)
                         .buttons(s_buttons, 2)
                         .initfunc(monitoring_initfunc)
                         .enterfunc(monitoring_enterfunc)
                         .exitfunc(monitoring_exitfunc)
                         .action(monitoring_action)
                         .draw(monitoring_draw);

// ---- rows ----

bool has_sub(int row) { return row < kSubRows; }
int value_column(int row) { return has_sub(row) ? 2 : 1; }
const cell_rec* value_cell(int row) { return has_sub(row) ? &s_cell_c : &s_cell_d; }
int value_x(int row) { return s_table.x + (has_sub(row) ? kWidthA + kWidthB : kWidthA); }

const char16_t* value_text(int row) {
  const monitoring_item& it = kItems[row];
  const int32_t v = s_work.*it.word;
  return v >= 0 && v < it.count ? lang_list(*it.options)[v] : u"";
}

int text_state(int row) { return kItems[row].pale_in_one_channel && s_work.only_one_channel != 0 ? kPaleText : -1; }

void draw_value(int row, int flags, int focused) {
  menu_draw_cell(value_x(row), s_table.y, row, value_cell(row), value_text(row), text_state(row), flags, focused);
}

void monitoring_draw_row(int row, int flags, int focused) {
  if (row < 0 || row >= kRows) return;
  draw_value(row, flags, focused);
  if (has_sub(row))
    menu_draw_cell(s_table.x + kWidthA, s_table.y, row, &s_cell_b, lang_list(kSubLabels)[row], -1, CELL_DRAW_ALL, 0);
}

int list_top_row(int row) {
  switch (kItems[row].place) {
    case list_place::table_top:
      return 0;
    case list_place::rows_up:
      return row - kMultiSeqRowsUp;
    default:
      return row;
  }
}

void open_list(int row) {
  const monitoring_item& it = kItems[row];
  // Rows 5 and 9 redraw the whole cell under the list, the others its fill.
  const bool whole = row == 5 || row == kMultiSeqRow;
  draw_value(row, whole ? CELL_DRAW_ALL : CELL_DRAW_FILL, 0);
  const int width = value_cell(row)->width;
  s_dropdown = dropdown_open(value_x(row), s_table.y + MENU_ROW_PITCH * list_top_row(row), it.uncapped ? -width : width,
                             lang_list(*it.options), it.count, s_work.*it.word);
}

void close_list(int row, bool take) {
  const int v = dropdown_get_selected(s_dropdown);
  dropdown_close(s_dropdown);
  s_dropdown = nullptr;
  if (take) s_work.*kItems[row].word = v;
  monitoring_draw_row(row, CELL_DRAW_ALL, 1);
}

int monitoring_row_key(int row, dvr_message* msg, row_rec*) {
  switch (msg->id) {
    case msg_key_enter:
      if (s_dropdown == nullptr)
        open_list(row);
      else
        close_list(row, true);
      return 1;
    case msg_key_menu:
      if (s_dropdown == nullptr) return 0;
      close_list(row, false);
      return 1;
    case msg_key_up:
    case msg_key_down:
      if (s_dropdown == nullptr) return 0;
      dropdown_key(s_dropdown, msg);
      return 1;
    default:
      // LEFT and RIGHT: nothing (an open list keeps them too).
      return s_dropdown != nullptr ? 1 : 0;
  }
}

void draw_button(int index, int focused) { menu_draw_button(&s_buttons[index], focused); }

void focus_ok() {
  s_table.cur_row = kButtonRow;
  s_table.cur_col = kOk;
  draw_button(kOk, 1);
}

int monitoring_table_key(dvr_message* msg) {
  const int row = s_table.cur_row;
  if (row < kRows && monitoring_row_key(row, msg, s_rows[row])) return 1;
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_up:
    case msg_key_down: {
      const bool up = msg->id == msg_key_up;
      int next = row + (up ? -1 : 1);
      if ((up && row == 0) || (!up && row == kRows - 1)) next = kButtonRow;
      monitoring_draw_row(row, CELL_DRAW_ALL, 0);
      s_table.cur_row = next;
      if (next < kRows) {
        s_table.cur_col = value_column(next);
        monitoring_draw_row(next, CELL_DRAW_ALL, 1);
      }
      return 1;
    }
    default:
      return 0;
  }
}

// ---- OK and the restart question ----

monitoring_conf* live() { return getconf_monitoring_ptr(); }

void ask(const lang_list_row& line) {
  draw_button(kOk, 0);
  s_popup = popup_init(lang_list(line), 1, nullptr, POPUP_QUESTION, -1);
}

void press_ok() {
  monitoring_conf now;
  sysconf_copy_out(&now, live(), sizeof now);
  if (s_work.monitor_out != now.monitor_out) {
    ask(kGraphicChanged);
    return;
  }
  if (s_work.only_one_channel != now.only_one_channel) {
    ask(kChannelChanged);
    return;
  }
  if (sysconf_copy_back(live(), &s_work, kEditedBytes) != 0)
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_MONITORING, 0);
  menu_back();
}

// The confirmed change.  Only the ten edited words go back: the channel
// mode may have been changed elsewhere since the copy was taken, and the
// question announced exactly that change.
void apply_confirmed() {
  monitoring_conf now;
  sysconf_copy_out(&now, live(), sizeof now);
  const bool channel_mode = s_work.only_one_channel != now.only_one_channel;
  if (std::memcmp(&s_work, &now, sizeof now) != 0) {
    (void)sysconf_copy_back(live(), &s_work, kEditedBytes);
    save_video_out_env();
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_MONITORING, 0);
  }
  if (!channel_mode) {
    setstat_enum_menu_reboot(REBOOT_MONITOR_OUT);
    menu_change(s_reboot_popup());
    return;
  }
  // The new mode is taken: a later OK does not ask again, and the rows it
  // makes pale are drawn so.
  s_work.only_one_channel = now.only_one_channel;
  for (int r = 0; r < kRows; ++r)
    if (kItems[r].pale_in_one_channel) monitoring_draw_row(r, CELL_DRAW_ALL, 0);
  send_message(msg_change_dvr_channel_num, 0, 0, 0, 0);
  draw_button(kOk, 1);
}

int popup_action(dvr_message* msg) {
  const int used = popup_key(s_popup, msg);
  if (!used || (msg->id != msg_key_menu && msg->id != msg_key_enter)) return used;
  const int answer = popup_close(s_popup);
  s_popup = nullptr;
  if (msg->id == msg_key_menu)
    draw_button(kOk, 1);
  else if (answer == 0)
    apply_confirmed();
  else
    menu_back();
  return used;
}

int button_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      draw_button(s_table.cur_col, 0);
      s_table.cur_col = s_table.cur_col == kOk ? kCancel : kOk;
      draw_button(s_table.cur_col, 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      draw_button(s_table.cur_col, 0);
      s_table.cur_row = msg->id == msg_key_up ? kRows - 1 : 0;
      s_table.cur_col = value_column(s_table.cur_row);
      monitoring_draw_row(s_table.cur_row, CELL_DRAW_ALL, 1);
      return 1;
    case msg_key_enter:
      if (s_table.cur_col == kCancel)
        menu_back();
      else
        press_ok();
      return 1;
    default:
      return 0;
  }
}

int monitoring_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  if (s_popup != nullptr) return popup_action(msg);
  if (s_table.cur_row == kButtonRow) return button_key(msg);
  switch (msg->id) {
    case msg_key_menu:
    case msg_key_left:
    case msg_key_right:
    case msg_key_enter:
      return monitoring_table_key(msg);
    case msg_key_up:
    case msg_key_down: {
      const int used = monitoring_table_key(msg);
      if (s_table.cur_row == kButtonRow) focus_ok();
      return used;
    }
    default:
      return 0;
  }
}

// ---- callbacks ----

void monitoring_initfunc() {
  sysconf_copy_out(&s_work, live(), sizeof s_work);
  s_dropdown = nullptr;
  s_popup = nullptr;
  s_table.cur_row = 0;
  s_table.cur_col = value_column(0);
  s_screen.title = setup_title(kTitleEntry);
  setup_place_buttons(s_buttons, 2);
  s_table.x = setup_table_x();
  s_table.y = setup_table_y();
  const bool wide = setup_wide();
  s_cell_c.width = osg_usable_width() - (wide ? kLessCWide : kLessC);
  s_cell_d.width = osg_usable_width() - (wide ? kLessDWide : kLessD);
}

void monitoring_enterfunc() { s_dropdown = nullptr; }

void monitoring_exitfunc() {
  stat_word& cursor = getstat_ptr()->cursor_pos[kPbLayout];
  const int reserved = live()->pb_channel == 1 ? kPbTileCenter : kPbTileRightDown;
  if (cursor.load() == reserved) cursor = 0;
}

void monitoring_draw() {
  const int x = s_table.x, y = s_table.y;
  for (int r = 0; r < kRows; ++r) menu_draw_cell(x, y, r, &s_cell_a, lang_list(kLabels)[r], -1, CELL_DRAW_TEXT, 0);
  menu_draw_cell_bar(x, y, kOsgBarRow, &s_cell_a, nullptr, -1, CELL_DRAW_FILL, 0);
  for (int r = 0; r < kSubRows; ++r)
    menu_draw_cell(x + kWidthA, y, r, &s_cell_b, lang_list(kSubLabels)[r], -1, CELL_DRAW_TEXT, 0);
  for (int r = 0; r < kRows; ++r) monitoring_draw_row(r, CELL_DRAW_TEXT, r == s_table.cur_row);
  if (s_table.cur_row == kButtonRow) draw_button(s_table.cur_col, 1);
}

}  // namespace

menu_desc* get_monitoring_menu() { return &s_screen; }

monitoring_view monitoring_state() {
  monitoring_view v{};
  v.row = s_table.cur_row;
  v.column = s_table.cur_col;
  v.dropdown_open = s_dropdown != nullptr;
  if (s_dropdown != nullptr) {
    v.dropdown_x = s_dropdown->x;
    v.dropdown_y = s_dropdown->y;
    v.dropdown_width = s_dropdown->width;
    v.dropdown_count = s_dropdown->count;
    v.dropdown_top = s_dropdown->top;
  }
  v.popup_open = s_popup != nullptr;
  return v;
}

const monitoring_conf& monitoring_work() { return s_work; }
void monitoring_set_reboot_popup(menu_getter getter) {
  s_reboot_popup = getter != nullptr ? getter : get_reboot_popup_menu;
}
