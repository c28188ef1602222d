// The PTZ Device screen (menu_ptz_dev.h): its own simple table of a header
// and eight camera rows (no table object: every camera row is editable),
// the serial-mode label and cell below it, and a button row of four places
// (serial-mode cell, page button, OK, Cancel).
#include "menu_ptz_dev.h"
#include "menu_ptz_dev_testing.h"

#include <cstdio>
#include <cstring>

#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "menu_channel_table.h"
#include "menu_page.h"
#include "menu_serial_options.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

constexpr int kTitleEntry = 9;  // "PTZ Device"
constexpr int kColumns = 7;
enum column : int { COL_CAM = 0, COL_ID, COL_PROTOCOL, COL_BAUD, COL_PARITY, COL_DATA, COL_STOP };
constexpr int kLastColumn = COL_STOP;
constexpr int kFirstListColumn = COL_PROTOCOL;

// Button-row places (cur_col on the button row).
enum place : int { PLACE_SERIAL = 0, PLACE_PAGE, PLACE_OK, PLACE_CANCEL, PLACE_COUNT };

constexpr int kCellMargin = 10;
constexpr int kMarkGap = 5;   // all_down.bmp after the header text
constexpr int kMarkTop = 12;  // and below the row's top
constexpr int kIdGap = 10;    // the ID spin box right of the Cam column
constexpr int kIdMax = 255;
constexpr int kIdDigits = 3;
constexpr int kSerialWidth = 130;
constexpr int kSerialLabelUp = 103;  // lines above the screen's bottom
constexpr int kSerialCellUp = 73;
constexpr int kSerialListUp = 104;
constexpr uint32_t kSerialLabelColour = OSG_CELL_TEXT0;
const char* const kAllDownBmp = "all_down.bmp";

constexpr uint32_t kHeaderState = cell_state(2, 2);
constexpr uint32_t kCamState = cell_state(1, 0);
constexpr uint32_t kValueState = cell_state(0, 1);

// Column widths by language slot (Cam .. Data); Stop takes the rest.
struct width_row {
  int slot;
  int w[kColumns - 1];
};
constexpr width_row kWidthRows[] = {
    {2, {56, 64, 115, 107, 88, 77}},
    {8, {55, 55, 120, 70, 130, 77}},
    {9, {56, 62, 120, 105, 87, 77}},
};
constexpr int kWidthsOther[kColumns - 1] = {58, 65, 120, 105, 82, 77};

const char16_t* const kHeaderTexts[kColumns] = {u"Cam", u" ID", u"Protocol", u"Baudrate", u"Parity", u"Data", u"Stop"};
const char16_t* const kProtocolTexts[] = {u"None",  u"Torvale", u"Vic.", u"Pan.", u"AD",   u"Phi.", u"Ern.",
                                          u"Pel-D", u"Pel-P",   u"Vcl.", u"Dia.", u"Kal.", u"Vexa "};
constexpr int kProtocolCount = 13;
static_assert(sizeof kProtocolTexts / sizeof kProtocolTexts[0] == kProtocolCount, "protocol list");
// Language rows (translations follow slot 0 until they exist).
const lang_list_row kHeaders = lang_same_list(kHeaderTexts);
const lang_list_row kProtocols = lang_same_list(kProtocolTexts);
const lang_text_row kSerialLabel = lang_same_text(u"Serial Mode    :");

static_assert(sizeof(ptz_dev_conf) == 388, "the screen copies the whole block");

// ---- state: from the initfunc to the screen's close ----
ptz_dev_conf s_work;
int s_page = 0;
int s_one_channel = 0;
int s_editing = 0;  // a table editor is open (dropdown or ID spin box)
dropdown_rec* s_dropdown = nullptr;
trimbox_rec* s_trimbox = nullptr;
int s_serial_open = 0;
dropdown_rec* s_serial_list = nullptr;
bmp_image* s_all_down = nullptr;
int32_t s_column_x[kColumns];
char16_t s_text[16];

int ptz_dev_fill_down(int row, dvr_message* msg, row_rec* self);
int ptz_dev_row_key(int row, dvr_message* msg, row_rec* self);
void ptz_dev_draw_row(int row, int flags, int focused);
int ptz_dev_table_key(dvr_message* msg);

// The shared records of a paged channel table; every camera row is the
// "on" row (all of them are editable).
channel_table_objects<kColumns> s_objects(ptz_dev_fill_down, ptz_dev_row_key, ptz_dev_draw_row, ptz_dev_table_key);
cell_rec (&s_header_cells)[kColumns] = s_objects.header_cells;
cell_rec (&s_cam_cells)[kColumns] = s_objects.on_cells;
table_rec& s_table = s_objects.table;
table_rec* (&s_tables)[2] = s_objects.tables;
button_rec (&s_buttons)[CHANNEL_BUTTONS] = s_objects.buttons;

void ptz_dev_initfunc();
void ptz_dev_enterfunc() { s_editing = 0; }
void ptz_dev_exitfunc() {
  bmp_free(s_all_down);
  s_all_down = nullptr;
}
int ptz_dev_action(dvr_message* msg);
void ptz_dev_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_CAMERA)
                         .tables(s_tables)
                         .buttons(s_buttons, CHANNEL_BUTTONS)
                         .initfunc(ptz_dev_initfunc)
                         .enterfunc(ptz_dev_enterfunc)
                         .exitfunc(ptz_dev_exitfunc)
                         .action(ptz_dev_action)
                         .draw(ptz_dev_draw);

// ---- values ----

int button_row() { return s_table.row_count; }
bool on_buttons() { return s_table.cur_row == button_row(); }

ptz_cam* cam_of_row(int row) {
  if (row < 1 || row > CHANNELS_PER_PAGE) return nullptr;
  return &s_work.cams[channel_of_row(s_page, row)];
}

int32_t* value_ptr(ptz_cam* cam, int column) {
  switch (column) {
    case COL_ID:
      return &cam->id;
    case COL_PROTOCOL:
      return &cam->protocol;
    case COL_BAUD:
      return &cam->baudrate;
    case COL_PARITY:
      return &cam->parity;
    case COL_DATA:
      return &cam->data;
    case COL_STOP:
      return &cam->stop;
    default:
      return nullptr;
  }
}

// Baudrate to Stop are the serial line's settings in their order.
static_assert(COL_STOP - COL_BAUD == SERIAL_STOP - SERIAL_BAUD, "serial columns");

const char16_t* const* options(int column, int* count) {
  if (column == COL_PROTOCOL) {
    *count = kProtocolCount;
    return lang_list(kProtocols);
  }
  if (column >= COL_BAUD && column <= COL_STOP)
    return serial_option_texts(static_cast<serial_option>(SERIAL_BAUD + column - COL_BAUD), count);
  *count = 0;
  return nullptr;
}

// A value outside its list (a record edited elsewhere) shows nothing rather
// than reading past the list.
const char16_t* option_text(int column, int32_t value) {
  int count = 0;
  const char16_t* const* texts = options(column, &count);
  if (texts == nullptr || value < 0 || value >= count) return u"";
  return texts[value];
}

const char16_t* serial_text(int32_t mode) {
  int count = 0;
  const char16_t* const* texts = serial_option_texts(SERIAL_DUPLEX, &count);
  if (mode < 0 || mode >= count) return u"";
  return texts[mode];
}

const char16_t* ptz_dev_cell_text(int row, int column) {
  ptz_cam* cam = cam_of_row(row);
  if (cam == nullptr) return nullptr;
  char text[16];
  switch (column) {
    case COL_CAM:
      std::snprintf(text, sizeof text, "%d", channel_of_row(s_page, row) + 1);
      break;
    case COL_ID:
      std::snprintf(text, sizeof text, "%03d", static_cast<int>(cam->id));
      break;
    default:
      return option_text(column, *value_ptr(cam, column));
  }
  wstr_from_str(s_text, sizeof s_text / sizeof s_text[0], text);
  return s_text;
}

// ---- drawing ----

void draw_header_cell(int column, int flags, int focused) {
  const cell_rec* cell = &s_header_cells[column];
  const char16_t* text = lang_list(kHeaders)[column];
  menu_draw_cell(s_column_x[column], s_table.y, 0, cell, text, -1, flags, focused);
  if ((flags & CELL_DRAW_TEXT) == 0 || column < kFirstListColumn || s_one_channel || s_all_down == nullptr) return;
  int tw = 0;
  wtext_size(text, 1, &tw, nullptr);
  draw_bmp(s_column_x[column] + kCellMargin + tw + kMarkGap, s_table.y + kMarkTop, s_all_down);
}

void ptz_dev_draw_cell(int row, int column, int flags, int focused) {
  if (row == 0) {
    draw_header_cell(column, flags, focused);
    return;
  }
  menu_draw_cell(s_column_x[column], s_table.y, row, &s_cam_cells[column], ptz_dev_cell_text(row, column), -1, flags,
                 focused);
}

void ptz_dev_draw_row(int row, int flags, int focused) {
  for (int c = 0; c < kColumns; ++c) ptz_dev_draw_cell(row, c, flags, focused && c == s_table.cur_col);
}

bool in_table(int row, int column) { return row >= 0 && row < s_table.row_count && column >= 0 && column < kColumns; }

void draw_serial_cell(int focused) {
  static cell_rec cell = {kCellMargin, kSerialWidth, kValueState};
  const char16_t* text = serial_text(s_work.serial_mode);
  const int flags = text[0] == 0 ? CELL_DRAW_FILL : CELL_DRAW_ALL;
  menu_draw_cell(s_table.x, osg_get_height() - kSerialCellUp, 0, &cell, text, -1, flags, focused);
}

// One place of the button row, focused or plain.
void draw_place(int place, int focused) {
  if (place == PLACE_SERIAL)
    draw_serial_cell(focused);
  else if (place > PLACE_SERIAL && place < PLACE_COUNT)
    menu_draw_button(&s_buttons[place - 1], focused);
}

void ptz_dev_draw() {
  for (int r = 0; r < s_table.row_count; ++r) ptz_dev_draw_row(r, CELL_DRAW_TEXT, r == s_table.cur_row);
  draw_wtext(s_table.x, osg_get_height() - kSerialLabelUp, lang_text(kSerialLabel), kSerialLabelColour, OSG_NO_COLOUR,
             1, GLYPH_DRAW);
  draw_serial_cell(0);
  if (on_buttons()) draw_place(s_table.cur_col, 1);
}

// ---- the camera rows' editors ----

int id_key(int row, ptz_cam* cam, dvr_message* msg) {
  switch (msg->id) {
    case msg_key_enter:
    case msg_key_menu:
      if (s_trimbox == nullptr) {
        if (msg->id == msg_key_menu) return 0;
        s_editing = 1;
        ptz_dev_draw_cell(row, COL_ID, CELL_DRAW_FILL, 0);
        s_trimbox = trimbox_open(s_table.x + s_cam_cells[COL_CAM].width + kIdGap, s_table.y + row * MENU_ROW_PITCH, 0,
                                 kIdMax, cam->id, 1, kIdDigits, nullptr);
        return 1;
      }
      // ENTER and MENU both keep the value shown.
      s_editing = 0;
      cam->id = trimbox_close(s_trimbox);
      s_trimbox = nullptr;
      ptz_dev_draw_cell(row, COL_ID, CELL_DRAW_ALL, 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      return s_trimbox != nullptr ? trimbox_key(s_trimbox, msg) : 0;
    default:
      return 0;
  }
}

int list_key(int row, int column, ptz_cam* cam, dvr_message* msg) {
  int count = 0;
  const char16_t* const* texts = options(column, &count);
  const int used =
      device_cell_list_key(&s_dropdown, msg, row, column, s_column_x[column], s_table.y, s_cam_cells[column].width,
                           texts, count, value_ptr(cam, column), ptz_dev_draw_cell);
  s_editing = s_dropdown != nullptr;
  return used;
}

int ptz_dev_row_key(int row, dvr_message* msg, row_rec*) {
  ptz_cam* cam = cam_of_row(row);
  if (cam == nullptr) return 0;
  const int column = s_table.cur_col;
  if (column == COL_ID) return id_key(row, cam, msg);
  if (column >= kFirstListColumn && column <= kLastColumn) return list_key(row, column, cam, msg);
  return 0;
}

int ptz_dev_fill_down(int, dvr_message* msg, row_rec*) {
  const int column = s_table.cur_col;
  if (msg->id != msg_key_enter || column < kFirstListColumn || column > kLastColumn) return 0;
  const int first = channel_of_row(s_page, 1);
  const int32_t v = *value_ptr(&s_work.cams[first], column);
  for (int i = 0; i < CHANNELS_PER_PAGE; ++i) *value_ptr(&s_work.cams[first + i], column) = v;
  for (int r = 1; r <= CHANNELS_PER_PAGE; ++r) ptz_dev_draw_cell(r, column, CELL_DRAW_FILL, 0);
  for (int r = 1; r <= CHANNELS_PER_PAGE; ++r) ptz_dev_draw_cell(r, column, CELL_DRAW_TEXT, 0);
  return 1;
}

// ---- the table key handler ----

// One step of LEFT/RIGHT/UP/DOWN; 1 when it was one of them.
int step(const dvr_message* msg) {
  table_rec& t = s_table;
  const int first = t.cur_row == 0 ? kFirstListColumn : COL_ID;
  switch (msg->id) {
    case msg_key_left:
      if (s_editing) return 0;
      t.cur_col = t.cur_col <= first ? kLastColumn : t.cur_col - 1;
      return 1;
    case msg_key_right:
      if (s_editing) return 0;
      t.cur_col = t.cur_col >= kLastColumn ? first : t.cur_col + 1;
      return 1;
    case msg_key_up:
      if (t.cur_row == 0 || (s_one_channel && t.cur_row == 1))
        t.cur_row = button_row();
      else
        --t.cur_row;
      return 1;
    case msg_key_down:
      ++t.cur_row;
      if (s_one_channel && t.cur_row == 0) t.cur_row = 1;
      return 1;
    default:
      return 0;
  }
}

int ptz_dev_table_key(dvr_message* msg) {
  table_rec& t = s_table;
  if (on_buttons()) return 0;
  row_rec* r = t.rows[t.cur_row];
  if (r->handler != nullptr && r->handler(t.cur_row, msg, r)) return 1;
  const int old_row = t.cur_row, old_col = t.cur_col;
  int used = 0;
  // The header's ID cell fills nothing down: it is never focused.
  do {
    used = step(msg);
  } while (used && t.cur_row == 0 && t.cur_col == COL_ID);
  if (t.cur_row != old_row || t.cur_col != old_col) {
    if (in_table(old_row, old_col)) ptz_dev_draw_cell(old_row, old_col, CELL_DRAW_ALL, 0);
    if (in_table(t.cur_row, t.cur_col)) ptz_dev_draw_cell(t.cur_row, t.cur_col, CELL_DRAW_ALL, 1);
  }
  return used;
}

// ---- the serial-mode cell ----

int ptz_dev_serial_mode_key(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_enter:
    case msg_key_menu:
      if (!s_serial_open) {
        if (msg->id == msg_key_menu) return 0;
        int count = 0;
        const char16_t* const* texts = serial_option_texts(SERIAL_DUPLEX, &count);
        s_serial_list =
            dropdown_open(s_table.x, osg_get_height() - kSerialListUp, kSerialWidth, texts, count, s_work.serial_mode);
        s_serial_open = s_serial_list != nullptr;
        return 1;
      }
      if (msg->id == msg_key_enter) s_work.serial_mode = dropdown_get_selected(s_serial_list);
      dropdown_close(s_serial_list);
      s_serial_list = nullptr;
      s_serial_open = 0;
      draw_serial_cell(1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      return s_serial_open ? dropdown_key(s_serial_list, msg) : 0;
    case msg_key_left:
    case msg_key_right:
      return s_serial_open ? 1 : 0;
    default:
      return 0;
  }
}

// ---- the button row ----

void flip_page() {
  s_page = 1 - s_page;
  s_buttons[CHANNEL_PAGE_BUTTON].text = channel_page_text(s_page);
  menu_draw_button(&s_buttons[CHANNEL_PAGE_BUTTON], 1);
  for (int r = 1; r < s_table.row_count; ++r) ptz_dev_draw_row(r, CELL_DRAW_ALL, 0);
}

void ptz_dev_ok() {
  if (sysconf_copy_back(&getconf_camera_ptr()->m_ptz_dev, &s_work, sizeof s_work) != 0) {
    // The announcement saves again; the first save keeps the record safe
    // whatever the announcement meets.
    if (save_sysconf() != 0) std::fprintf(stderr, "ptz device: saving the settings failed\n");
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_CAMERA, 1);
  }
  menu_back();
}

int button_key(dvr_message* msg) {
  table_rec& t = s_table;
  if (t.cur_col == PLACE_SERIAL && ptz_dev_serial_mode_key(msg)) return 1;
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right: {
      const int old = t.cur_col;
      t.cur_col = (old + (msg->id == msg_key_left ? PLACE_COUNT - 1 : 1)) % PLACE_COUNT;
      draw_place(old, 0);
      draw_place(t.cur_col, 1);
      return 1;
    }
    case msg_key_up:
    case msg_key_down:
      draw_place(t.cur_col, 0);
      t.cur_row = msg->id == msg_key_up ? t.row_count - 1 : 1;
      t.cur_col = COL_ID;
      ptz_dev_draw_cell(t.cur_row, t.cur_col, CELL_DRAW_ALL, 1);
      return 1;
    case msg_key_enter:
      if (t.cur_col == PLACE_PAGE)
        flip_page();
      else if (t.cur_col == PLACE_OK)
        ptz_dev_ok();
      else if (t.cur_col == PLACE_CANCEL)
        menu_back();
      return 1;
    case msg_key_menu:
      menu_back();
      return 1;
    default:
      return 0;
  }
}

int ptz_dev_action(dvr_message* msg) {
  if (on_buttons()) return button_key(msg);
  switch (msg->id) {
    case msg_key_menu:
      if (ptz_dev_table_key(msg)) return 1;
      menu_back();
      return 1;
    case msg_key_up:
    case msg_key_down: {
      const int used = ptz_dev_table_key(msg);
      if (on_buttons()) {
        s_table.cur_col = PLACE_SERIAL;
        draw_serial_cell(1);
      }
      return used;
    }
    case msg_key_left:
    case msg_key_right:
    case msg_key_enter:
      return ptz_dev_table_key(msg);
    default:
      return 0;
  }
}

// ---- the initfunc ----

void set_widths() {
  const int* w = kWidthsOther;
  for (const width_row& row : kWidthRows)
    if (row.slot == cur_lang) w = row.w;
  int used = 0;
  for (int c = 0; c < kColumns - 1; ++c) used += w[c];
  int x = s_table.x;
  for (int c = 0; c < kColumns; ++c) {
    const int width = c < kColumns - 1 ? w[c] : setup_table_width() - used;
    // The camera number is centred: a margin as wide as the cell centres it.
    s_header_cells[c] = {kCellMargin, width, kHeaderState};
    s_cam_cells[c] = {c == COL_CAM ? width : kCellMargin, width, c == COL_CAM ? kCamState : kValueState};
    s_column_x[c] = x;
    x += width;
  }
}

void ptz_dev_initfunc() {
  s_table.x = setup_table_x();
  s_table.y = setup_table_y();
  set_widths();
  s_one_channel = getconf_monitoring_ptr()->only_one_channel != 0;
  s_table.row_count = s_one_channel ? CHANNEL_ONE_ROWS : CHANNEL_TABLE_ROWS;
  s_objects.rows[0] = &s_objects.header_row;
  for (int r = 1; r < CHANNEL_TABLE_ROWS; ++r) s_objects.rows[r] = &s_objects.on_row;
  s_editing = 0;
  s_dropdown = nullptr;
  s_trimbox = nullptr;
  s_serial_open = 0;
  s_serial_list = nullptr;
  s_page = 0;
  sysconf_copy_out(&s_work, &getconf_camera_ptr()->m_ptz_dev, sizeof s_work);
  s_table.cur_row = 1;
  s_table.cur_col = COL_ID;
  s_screen.title = setup_title(kTitleEntry);
  channel_place_buttons(s_buttons, s_page);
  if (s_all_down == nullptr) s_all_down = read_bmp(kAllDownBmp);
}

}  // namespace

menu_desc* get_ptz_dev_menu() { return &s_screen; }

ptz_dev_conf* ptz_dev_work() { return &s_work; }
int ptz_dev_page() { return s_page; }
table_rec* ptz_dev_table() { return &s_table; }
bool ptz_dev_editing() { return s_editing != 0 || s_serial_open != 0; }
int ptz_dev_dropdown_y() {
  const dropdown_rec* d = s_dropdown != nullptr ? s_dropdown : s_serial_list;
  return d != nullptr ? d->y : -1;
}
