// The Alarm Detection Setup screen (menu_alarm.h): a table object of the
// header and eight sensor rows, the page, OK and Cancel buttons, the camera
// and alarm-out choosers (table popups) and the mask texts.
#include "menu_alarm.h"
#include "menu_alarm_testing.h"

#include <cstdio>
#include <cstring>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_channel_table.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_table.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_util_variant.h"

namespace {

constexpr int kTitleEntry = 0;  // "Alarm Detection Setup"
constexpr int kColumns = 5;
enum column : int { COL_SENSOR = 0, COL_STATE = 1, COL_CAM = 2, COL_OUT = 3, COL_DURATION = 4 };
constexpr int kFirstColumn = COL_STATE;  // LEFT/RIGHT run over columns 1-4
constexpr int kLastColumn = COL_DURATION;
constexpr uint32_t kHeaderMarks = 0x1E;  // every value column fills down
constexpr int kCellMargin = 10;

// Column widths; the Duration column takes what is left.
constexpr int kSensorWidth = 90;
constexpr int kStateWidth = 125;
constexpr int kCamWidth = 103;
constexpr int kOutWidth = 138;
// The earlier build: Sensor and Cam wider, Duration narrower by as much.
constexpr int kSensorWidthEarlier = 95;
constexpr int kCamWidthEarlier = 110;

constexpr uint32_t kHeaderState = cell_state(2, 2);
constexpr uint32_t kLabelState = cell_state(1, 0);
constexpr uint32_t kValueState = cell_state(0, 1);
constexpr uint32_t kPaleState = cell_state(0, 0);

const char16_t* const kHeaderTexts[kColumns] = {u"  Sensor", u"State", u"Cam", u"Alarm-Out", u"Duration"};
const char16_t* const kStateTexts[] = {u"Off", u"N.O", u"N.C"};
const char16_t* const kDurationTexts[] = {u"Off", u"3sec", u"5sec", u"10sec", u"20sec", u"30sec", u"Continuous"};
constexpr int kStateCount = 3;
constexpr int kDurationCount = 7;
const lang_list_row kHeaders = lang_same_list(kHeaderTexts);
const lang_list_row kStateOptions = lang_same_list(kStateTexts);
const lang_list_row kDurationOptions = lang_same_list(kDurationTexts);
const lang_text_row kNone = lang_same_text(u"None");
const lang_text_row kAll = lang_same_text(u" All");
const lang_text_row kBeep = lang_same_text(u"Beep");

// ---- the choosers ----
constexpr int kChooserCellWidth = 88;
constexpr int kCamRows = 4, kCamColumns = 4;
constexpr int kCamAllItem = kCamRows * kCamColumns;  // beyond the grid: the " All" button
const char16_t* const kCamCells[CONF_CAMS] = {u"CH01", u"CH02", u"CH03", u"CH04", u"CH05", u"CH06", u"CH07", u"CH08",
                                              u"CH09", u"CH10", u"CH11", u"CH12", u"CH13", u"CH14", u"CH15", u"CH16"};
constexpr int kOutRows = 2, kOutColumns = 3;
constexpr uint32_t kOutToggles = 0x3F;  // the four outputs, Beep and the " All" cell
constexpr int kOutAllItem = 5;          // the " All" cell
const char16_t* const kOutCells[kOutRows * kOutColumns] = {u"1", u"2", u"3", u"4", u"Beep", u" All"};

// The one chooser description, filled anew before each chooser opens.
table_popup_desc s_chooser = {};

popup_rec* open_chooser(int rows, int columns, uint32_t* word, uint32_t toggles, uint32_t all_mask, int all_item,
                        int require_one, const char16_t* const* texts) {
  s_chooser = table_popup_desc{};
  s_chooser.rows = rows;
  s_chooser.columns = columns;
  for (int c = 0; c < columns; ++c) s_chooser.widths[c] = kChooserCellWidth;
  s_chooser.value = word;
  s_chooser.check_mask = toggles;
  s_chooser.all_mask = all_mask;
  s_chooser.all_index = all_item;
  s_chooser.require_one = require_one;
  s_chooser.texts = texts;
  return popup_init(nullptr, 0, &s_chooser, POPUP_TABLE, -1);
}

popup_rec* open_cam_popup(uint32_t* word) {
  return open_chooser(kCamRows, kCamColumns, word, ALARM_CAMS_ALL, ALARM_CAMS_ALL, kCamAllItem, 1, kCamCells);
}

// ---- the screen's state: from the initfunc to the exitfunc ----
alarm_sensor s_work[CONF_SENSORS];
int s_page = 0;
int s_one_channel = 0;
menu_table* s_table = nullptr;
popup_rec* s_popup = nullptr;
int32_t s_column_x[kColumns];
char16_t s_text[ALARM_MASK_TEXT_LEN];  // the texts the cell callback builds

int alarm_fill_down(int row, dvr_message* msg, row_rec* self);
int alarm_row_key(int row, dvr_message* msg, row_rec* self);
void alarm_draw_row(int row, int flags, int focused);
int alarm_table_key(dvr_message* msg);

channel_table_objects<kColumns> s_objects(alarm_fill_down, alarm_row_key, alarm_draw_row, alarm_table_key);
cell_rec (&s_header_cells)[kColumns] = s_objects.header_cells;
cell_rec (&s_on_cells)[kColumns] = s_objects.on_cells;
cell_rec (&s_off_cells)[kColumns] = s_objects.off_cells;
row_rec& s_header_row = s_objects.header_row;
row_rec& s_on_row = s_objects.on_row;
row_rec& s_off_row = s_objects.off_row;
row_rec* (&s_rows)[CHANNEL_TABLE_ROWS] = s_objects.rows;
table_rec& s_table_rec = s_objects.table;
table_rec* (&s_tables)[2] = s_objects.tables;
button_rec (&s_buttons)[CHANNEL_BUTTONS] = s_objects.buttons;

void alarm_initfunc();
void alarm_enterfunc() {}
void alarm_exitfunc();
int alarm_action(dvr_message* msg);
void alarm_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_EVENT_RECORD)
                         .tables(s_tables)
                         .buttons(s_buttons, CHANNEL_BUTTONS)
                         .initfunc(alarm_initfunc)
                         .enterfunc(alarm_enterfunc)
                         .exitfunc(alarm_exitfunc)
                         .action(alarm_action)
                         .draw(alarm_draw);

// ---- the table object's callbacks ----

alarm_sensor* sensor_of_row(int row) {
  if (row < 1 || row >= CHANNEL_TABLE_ROWS) return nullptr;
  return &s_work[channel_of_row(s_page, row)];
}

int32_t* alarm_value_ptr(int row, int column, table_rec*) {
  alarm_sensor* s = sensor_of_row(row);
  if (s == nullptr) return nullptr;
  switch (column) {
    case COL_STATE:
      return &s->state;
    case COL_CAM:
      return reinterpret_cast<int32_t*>(&s->cams);
    case COL_DURATION:
      return &s->beep_out;
    default:
      return nullptr;
  }
}

int alarm_sensor_on(int new_row, int, table_rec*) {
  const alarm_sensor* s = sensor_of_row(new_row);
  return s == nullptr || s->state != 0;
}

const char16_t* const* alarm_options(int column, int* count) {
  const char16_t* const* texts = nullptr;
  int n = 0;
  if (column == COL_STATE) texts = lang_list(kStateOptions), n = kStateCount;
  if (column == COL_DURATION) texts = lang_list(kDurationOptions), n = kDurationCount;
  if (count != nullptr) *count = n;
  return texts;
}

const char16_t* option_text(int column, int32_t value) {
  int count = 0;
  const char16_t* const* texts = alarm_options(column, &count);
  if (texts == nullptr || value < 0 || value >= count) return u"";
  return texts[value];
}

const char16_t* alarm_cell_text(int row, int column, table_rec*) {
  const alarm_sensor* s = sensor_of_row(row);
  if (s == nullptr) return nullptr;
  switch (column) {
    case COL_SENSOR: {
      char text[ALARM_MASK_TEXT_LEN];
      std::snprintf(text, sizeof text, "%3d", channel_of_row(s_page, row) + 1);
      wstr_from_str(s_text, ALARM_MASK_TEXT_LEN, text);
      return s_text;
    }
    case COL_STATE:
      return option_text(column, s->state);
    case COL_CAM:
      return alarm_cam_mask_text(s->cams, s_text);
    case COL_OUT:
      return alarm_out_mask_text(static_cast<uint32_t>(s->alarm_out), s_text);
    default:
      return option_text(column, s->beep_out);
  }
}

// ---- rows ----

void draw_cell(int row, int column, int flags, int focused) { table_draw_cell(s_table, row, column, flags, focused); }

void alarm_draw_row(int row, int flags, int focused) {
  for (int c = 0; c < kColumns; ++c) draw_cell(row, c, flags, focused && c == s_table_rec.cur_col);
}

void layout_rows() {
  s_rows[0] = &s_header_row;
  for (int r = 1; r < CHANNEL_TABLE_ROWS; ++r) s_rows[r] = sensor_of_row(r)->state != 0 ? &s_on_row : &s_off_row;
}

void focus_cell_plain() { draw_cell(s_table_rec.cur_row, s_table_rec.cur_col, CELL_DRAW_ALL, 0); }
void focus_cell_focused() { draw_cell(s_table_rec.cur_row, s_table_rec.cur_col, CELL_DRAW_ALL, 1); }

int alarm_row_key(int row, dvr_message* msg, row_rec*) {
  if (s_popup != nullptr) {
    if (popup_key(s_popup, msg) && is_menu_or_enter_msg(msg)) {
      popup_close(s_popup);
      s_popup = nullptr;
      focus_cell_focused();
    }
    return 1;
  }
  alarm_sensor* s = sensor_of_row(row);
  switch (s_table_rec.cur_col) {
    case COL_STATE:
    case COL_DURATION:
      return table_key(s_table, row, s_table_rec.cur_col, msg);
    case COL_CAM:
      if (msg->id != msg_key_enter || s == nullptr) return 0;
      focus_cell_plain();
      s_popup = open_cam_popup(&s->cams);
      return 0;
    case COL_OUT:
      if (msg->id != msg_key_enter || s == nullptr) return 0;
      focus_cell_plain();
      s_popup = open_alarm_out_popup(&s->alarm_out);
      return 0;
    default:
      return 0;
  }
}

int alarm_fill_down(int, dvr_message* msg, row_rec*) {
  if (msg->id != msg_key_enter) return 0;
  const int column = s_table_rec.cur_col;
  if (column < kFirstColumn || column > kLastColumn) return 0;
  const int first = channel_of_row(s_page, 1);
  for (int i = 1; i < CHANNELS_PER_PAGE; ++i) {
    alarm_sensor& to = s_work[first + i];
    const alarm_sensor& from = s_work[first];
    switch (column) {
      case COL_STATE:
        to.state = from.state;
        break;
      case COL_CAM:
        to.cams = from.cams;
        break;
      case COL_OUT:
        to.alarm_out = from.alarm_out;
        break;
      default:
        to.beep_out = from.beep_out;
        break;
    }
  }
  if (column == COL_STATE) {
    layout_rows();
    table_redraw_rows(s_table);
  }
  table_draw_column(s_table, column);
  return 1;
}

// ---- the table key handler ----

bool row_active(int row) { return row == 0 || alarm_sensor_on(row, row, nullptr) != 0; }

// LEFT/RIGHT: columns 1-4 with wrap-around (Cam passed over in one-channel
// mode); nothing moves on a sensor row whose State is Off.
int step_column(const dvr_message* msg) {
  if (!row_active(s_table_rec.cur_row)) return 1;
  const int span = kLastColumn - kFirstColumn + 1;
  const int step = msg->id == msg_key_left ? span - 1 : 1;
  int c = s_table_rec.cur_col;
  do {
    c = kFirstColumn + (c - kFirstColumn + step) % span;
  } while (c == COL_CAM && s_one_channel);
  s_table_rec.cur_col = c;
  return 1;
}

bool in_table(int row, int column) {
  return row >= 0 && row < s_table_rec.row_count && column >= 0 && column < kColumns;
}

int alarm_table_key(dvr_message* msg) {
  table_rec& t = s_table_rec;
  row_rec* r = t.cur_row < t.row_count ? t.rows[t.cur_row] : nullptr;
  if (r != nullptr && r->handler != nullptr && r->handler(t.cur_row, msg, r)) return 1;
  const int old_row = t.cur_row, old_col = t.cur_col;
  int used = 0;
  if (msg->id == msg_key_left || msg->id == msg_key_right)
    used = step_column(msg);
  else
    used = table_move_row(s_table, msg);
  if (t.cur_row != old_row || t.cur_col != old_col) {
    if (in_table(old_row, old_col)) draw_cell(old_row, old_col, CELL_DRAW_ALL, 0);
    if (in_table(t.cur_row, t.cur_col)) draw_cell(t.cur_row, t.cur_col, CELL_DRAW_ALL, 1);
  }
  return used;
}

// ---- the screen ----

void set_widths() {
  const bool earlier = dvr_build_is_earlier();
  const int sensor = earlier ? kSensorWidthEarlier : kSensorWidth;
  const int cam = earlier ? kCamWidthEarlier : kCamWidth;
  const int widths[kColumns] = {sensor, kStateWidth, cam, kOutWidth,
                                setup_table_width() - sensor - kStateWidth - cam - kOutWidth};
  const uint32_t cam_on = s_one_channel ? kPaleState : kValueState;
  int x = s_table_rec.x;
  for (int c = 0; c < kColumns; ++c) {
    s_header_cells[c] = {kCellMargin, widths[c], kHeaderState};
    s_on_cells[c] = {kCellMargin, widths[c], c == COL_SENSOR ? kLabelState : c == COL_CAM ? cam_on : kValueState};
    s_off_cells[c] = {kCellMargin, widths[c],
                      c == COL_SENSOR  ? kLabelState
                      : c == COL_STATE ? kValueState
                                       : kPaleState};
    s_column_x[c] = x;
    x += widths[c];
  }
}

void alarm_initfunc() {
  sysconf_copy_out(s_work, getconf_event_ptr()->m_event_alarm.sensor, sizeof s_work);
  s_screen.title = lang_text(detection_title_list[kTitleEntry]);
  s_one_channel = getconf_monitoring_ptr()->only_one_channel != 0;
  s_table_rec.row_count = s_one_channel ? CHANNEL_ONE_ROWS : CHANNEL_TABLE_ROWS;
  s_table_rec.cur_row = 1;
  s_table_rec.cur_col = COL_STATE;
  s_page = 0;
  s_popup = nullptr;
  channel_place_buttons(s_buttons, s_page);
  s_table_rec.x = setup_table_x();
  s_table_rec.y = setup_table_y();
  set_widths();
  layout_rows();
  static const menu_table_template kTemplate = {&s_on_row,     &s_off_row,      &s_table_rec,   kColumns,
                                                s_column_x,    nullptr,         kHeaderMarks,   alarm_sensor_on,
                                                alarm_options, alarm_cell_text, alarm_value_ptr};
  menu_table_template tmpl = kTemplate;
  tmpl.headers = lang_list(kHeaders);
  table_destroy(s_table);
  s_table = table_create(&tmpl);
}

void alarm_exitfunc() {
  // A chooser is modal inside the screen; should the screen be left under
  // it (the framework's top jump), its box goes first.
  if (s_popup != nullptr) popup_close(s_popup);
  s_popup = nullptr;
  table_destroy(s_table);
  s_table = nullptr;
}

void alarm_draw() {
  const table_rec& t = s_table_rec;
  for (int r = 0; r < t.row_count; ++r) alarm_draw_row(r, CELL_DRAW_TEXT, r == t.cur_row);
  if (t.cur_row == t.row_count) menu_draw_button(&s_buttons[t.cur_col], 1);
}

void flip_page() {
  s_page = 1 - s_page;
  s_buttons[CHANNEL_PAGE_BUTTON].text = channel_page_text(s_page);
  menu_draw_button(&s_buttons[CHANNEL_PAGE_BUTTON], 1);
  layout_rows();
  for (int r = 1; r < s_table_rec.row_count; ++r) alarm_draw_row(r, CELL_DRAW_ALL, 0);
}

void alarm_ok() {
  if (sysconf_copy_back(getconf_event_ptr()->m_event_alarm.sensor, s_work, sizeof s_work) != 0)
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_EVENT, CONF_EVENT_ALARM);
  menu_back();
}

int button_enter() {
  switch (s_table_rec.cur_col) {
    case CHANNEL_PAGE_BUTTON:
      flip_page();
      break;
    case CHANNEL_OK_BUTTON:
      alarm_ok();
      break;
    default:
      menu_back();
      break;
  }
  return 1;
}

int alarm_action(dvr_message* msg) {
  table_rec& t = s_table_rec;
  const bool on_buttons = t.cur_row == t.row_count;
  switch (msg->id) {
    case msg_key_menu:
      if (!on_buttons && alarm_table_key(msg)) return 1;
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
    case msg_key_up:
    case msg_key_down: {
      if (on_buttons) return channel_button_move(&t, s_buttons, msg, s_one_channel, draw_cell);
      const int used = alarm_table_key(msg);
      if (t.cur_row == t.row_count) channel_focus_buttons(&t, s_buttons);
      return used;
    }
    case msg_key_enter:
      if (on_buttons) return button_enter();
      return alarm_table_key(msg);
    default:
      // A chooser open takes every message.
      if (s_popup != nullptr) return alarm_table_key(msg);
      return 0;
  }
}

// Appends the decimal text of n (1 to 16) and a comma.
char16_t* put_number(char16_t* p, int n) {
  if (n >= 10) *p++ = static_cast<char16_t>(u'0' + n / 10);
  *p++ = static_cast<char16_t>(u'0' + n % 10);
  *p++ = u',';
  return p;
}

char16_t* put_text(char16_t* p, const char16_t* text) {
  while (*text != 0) *p++ = *text++;
  return p;
}

}  // namespace

const lang_text_row detection_title_list[DETECTION_TITLE_COUNT] = {
    lang_same_text(u"Alarm Detection Setup"),
    lang_same_text(u"Motion Detection Setup"),
    lang_same_text(u"Video Loss Detection Setup"),
};

menu_desc* get_alarm_menu() { return &s_screen; }

const char16_t* alarm_out_mask_text(uint32_t mask, char16_t* buffer) {
  if (mask == 0) return lang_text(kNone);
  if (mask == ALARM_OUT_ALL) return lang_text(kAll);
  char16_t* p = buffer;
  for (uint32_t k = 0; k < ALARM_OUT_OUTPUTS; ++k)
    if ((mask >> k & 1u) != 0) p = put_number(p, static_cast<int>(k) + 1);
  if ((mask & ALARM_OUT_BEEP) != 0)
    p = put_text(p, lang_text(kBeep));
  else if (p != buffer)
    --p;  // the last comma
  *p = 0;
  return buffer;
}

const char16_t* alarm_cam_mask_text(uint32_t mask, char16_t* buffer) {
  mask &= ALARM_CAMS_ALL;
  if (mask == 0) return lang_text(kNone);
  if (mask == ALARM_CAMS_ALL) return lang_text(kAll);
  constexpr int kShown = 3;
  char16_t* p = buffer;
  int shown = 0;
  for (int c = 0; c < CONF_CAMS; ++c) {
    if ((mask >> c & 1u) == 0) continue;
    if (shown == kShown) {
      p = put_text(p, u"...");
      *p = 0;
      return buffer;
    }
    p = put_number(p, c + 1);
    ++shown;
  }
  *--p = 0;  // the last comma
  return buffer;
}

popup_rec* open_alarm_out_popup(int32_t* word) {
  if (word == nullptr) return nullptr;
  // Only outputs 1-4 and the beeper exist; the " All" cell's own tick must
  // never come back as a sixth bit.
  *word &= static_cast<int32_t>(ALARM_OUT_ALL);
  return open_chooser(kOutRows, kOutColumns, reinterpret_cast<uint32_t*>(word), kOutToggles, ALARM_OUT_ALL, kOutAllItem,
                      0, kOutCells);
}

alarm_sensor* alarm_work() { return s_work; }
int alarm_page() { return s_page; }
table_rec* alarm_table() { return &s_table_rec; }
popup_rec* alarm_chooser() { return s_popup; }
