// The Camera Configuration screen (menu_camera_config.h): a table object of
// the header and eight camera rows (the camera variants of the table
// routines, which know that only cameras 1-4 have audio), the page, OK and
// Cancel buttons, and the title edit on the virtual keyboard.
#include "menu_camera_config.h"
#include "menu_camera_config_testing.h"

#include <cstdio>
#include <cstring>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_channel_table.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_table.h"
#include "menu_virt_kbd.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

constexpr int kTitleEntry = 8;  // "Camera Config"
constexpr int kColumns = 5;
enum column : int { COL_CAM = 0, COL_VIDEO = 1, COL_AUDIO = 2, COL_TITLE = 3, COL_AUTO_SEQ = 4 };
constexpr int kFirstColumn = COL_VIDEO;  // LEFT/RIGHT run over columns 1-4
constexpr int kLastColumn = COL_AUTO_SEQ;
constexpr uint32_t kHeaderMarks = 0x16;  // Video, Audio, Auto Seq fill down
constexpr int kAudioCams = 4;            // cameras with an audio input
constexpr int kTitleMax = CONF_TITLE_LEN - 1;
constexpr int kCellMargin = 10;
constexpr int kDrawText = CELL_DRAW_TEXT;

// Column widths; the Auto Seq column takes what is left.
constexpr int kCamWidth = 56;
constexpr int kVideoWidth = 125;
constexpr int kAudioWidth = 77;
constexpr int kTitleWidth = 210;
// Languages whose Video or Audio texts need other widths.
constexpr int kLangNarrowVideo = 9;
constexpr int kVideoWidthNarrow = 90;
constexpr int kLangWideTexts = 11;
constexpr int kVideoWidthWide = 112;
constexpr int kAudioWidthWide = 90;

constexpr uint32_t kHeaderState = cell_state(2, 2);
constexpr uint32_t kLabelState = cell_state(1, 0);
constexpr uint32_t kValueState = cell_state(0, 1);
constexpr uint32_t kPaleState = cell_state(0, 0);

const char16_t* const kHeaderTexts[kColumns] = {u"Cam", u"Video", u"Audio", u"Title", u"Auto Seq"};
const char16_t* const kVideoTexts[] = {u"Off", u"On", u"Covert1", u"Covert2"};
const char16_t* const kAudioTexts[] = {u"Off", u"On"};
const char16_t* const kAutoSeqTexts[] = {u"Off", u" 3sec", u" 5sec", u"10sec", u"20sec", u"30sec"};
constexpr int kVideoCount = 4;
constexpr int kAudioCount = 2;
constexpr int kAutoSeqCount = 6;
const lang_list_row kHeaders = lang_same_list(kHeaderTexts);
const lang_list_row kVideoOptions = lang_same_list(kVideoTexts);
const lang_list_row kAudioOptions = lang_same_list(kAudioTexts);
const lang_list_row kAutoSeqOptions = lang_same_list(kAutoSeqTexts);

// ---- the screen's state: from the initfunc to the exitfunc ----
camera_cam s_work[CONF_CAMS];
int s_page = 0;
int s_one_channel = 0;
menu_table* s_table = nullptr;
int32_t s_column_x[kColumns];
char16_t s_text[CONF_TITLE_LEN + 8];  // the texts the cell callback builds

int camera_config_fill_down(int row, dvr_message* msg, row_rec* self);
int camera_config_row_key(int row, dvr_message* msg, row_rec* self);
void camera_config_draw_row(int row, int flags, int focused);
int camera_config_table_key(dvr_message* msg);

channel_table_objects<kColumns> s_objects(camera_config_fill_down, camera_config_row_key, camera_config_draw_row,
                                          camera_config_table_key);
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

void camera_config_initfunc();
void camera_config_enterfunc() {}
void camera_config_exitfunc();
int camera_config_action(dvr_message* msg);
void camera_config_draw();

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_CAMERA)
                         .tables(s_tables)
                         .buttons(s_buttons, CHANNEL_BUTTONS)
                         .initfunc(camera_config_initfunc)
                         .enterfunc(camera_config_enterfunc)
                         .exitfunc(camera_config_exitfunc)
                         .action(camera_config_action)
                         .draw(camera_config_draw);

// ---- the table object's callbacks ----

camera_cam* cam_of_row(int row) {
  if (row < 1 || row >= CHANNEL_TABLE_ROWS) return nullptr;
  return &s_work[channel_of_row(s_page, row)];
}

int32_t* camera_config_value_ptr(int row, int column, table_rec*) {
  camera_cam* cam = cam_of_row(row);
  if (cam == nullptr) return nullptr;
  switch (column) {
    case COL_VIDEO:
      return &cam->video;
    case COL_AUDIO:
      return &cam->audio;
    case COL_AUTO_SEQ:
      return &cam->auto_seq;
    default:
      return nullptr;
  }
}

int camera_config_video_on(int new_row, int, table_rec*) {
  const camera_cam* cam = cam_of_row(new_row);
  return cam == nullptr ? 1 : cam->video;
}

const char16_t* const* camera_config_options(int column, int* count) {
  const char16_t* const* texts = nullptr;
  int n = 0;
  switch (column) {
    case COL_VIDEO:
      texts = lang_list(kVideoOptions), n = kVideoCount;
      break;
    case COL_AUDIO:
      texts = lang_list(kAudioOptions), n = kAudioCount;
      break;
    case COL_AUTO_SEQ:
      texts = lang_list(kAutoSeqOptions), n = kAutoSeqCount;
      break;
    default:
      break;
  }
  if (count != nullptr) *count = n;
  return texts;
}

// The option text of a value; a value outside the list (a record edited
// elsewhere) shows nothing rather than reading past the list.
const char16_t* option_text(int column, int32_t value) {
  int count = 0;
  const char16_t* const* texts = camera_config_options(column, &count);
  if (texts == nullptr || value < 0 || value >= count) return u"";
  return texts[value];
}

const char16_t* camera_config_cell_text(int row, int column, table_rec*) {
  const camera_cam* cam = cam_of_row(row);
  if (cam == nullptr) return nullptr;
  char text[CONF_TITLE_LEN + 8];
  switch (column) {
    case COL_CAM:
      std::snprintf(text, sizeof text, "%3d", channel_of_row(s_page, row) + 1);
      break;
    case COL_TITLE:
      // The title is shown as typed: it is data, never a format.
      std::snprintf(text, sizeof text, "%.*s", kTitleMax, cam->title);
      break;
    default:
      return option_text(column, *camera_config_value_ptr(row, column, nullptr));
  }
  wstr_from_str(s_text, sizeof s_text / sizeof s_text[0], text);
  return s_text;
}

// ---- rows ----

void draw_cell(int row, int column, int flags, int focused) {
  table_draw_cell2(s_table, row, column, flags, focused, s_page);
}

void camera_config_draw_row(int row, int flags, int focused) {
  for (int c = 0; c < kColumns; ++c) draw_cell(row, c, flags, focused && c == s_table_rec.cur_col);
}

// Rows 1 to row_count - 1 take the look their camera's Video asks for.
void layout_rows() {
  s_rows[0] = &s_header_row;
  for (int r = 1; r < CHANNEL_TABLE_ROWS; ++r) s_rows[r] = cam_of_row(r)->video != 0 ? &s_on_row : &s_off_row;
}

bool has_audio(int row) { return s_page == 0 && row <= kAudioCams; }

int camera_config_edit_title(int row, dvr_message* msg) {
  if (msg->id != msg_key_enter) return 0;
  camera_cam* cam = cam_of_row(row);
  if (cam == nullptr) return 0;
  init_virt_kbd(cam->title, kTitleMax, VIRT_KBD_MODE_ALL);
  menu_change(get_virt_kbd_menu());
  return 0;
}

int camera_config_row_key(int row, dvr_message* msg, row_rec*) {
  switch (s_table_rec.cur_col) {
    case COL_VIDEO:
    case COL_AUDIO:
    case COL_AUTO_SEQ:
      return table_key2(s_table, row, s_table_rec.cur_col, msg, s_page);
    case COL_TITLE:
      return camera_config_edit_title(row, msg);
    default:
      return 0;
  }
}

int camera_config_fill_down(int, dvr_message* msg, row_rec*) {
  if (msg->id != msg_key_enter) return 0;
  const int column = s_table_rec.cur_col;
  const int first = channel_of_row(s_page, 1);
  switch (column) {
    case COL_VIDEO:
      for (int i = 0; i < CHANNELS_PER_PAGE; ++i) s_work[first + i].video = s_work[first].video;
      layout_rows();
      table_redraw_rows2(s_table, s_page);
      break;
    case COL_AUDIO:
      if (s_page != 0) break;
      for (int i = 1; i < kAudioCams; ++i) s_work[i].audio = s_work[0].audio;
      break;
    case COL_AUTO_SEQ:
      for (int i = 0; i < CHANNELS_PER_PAGE; ++i) s_work[first + i].auto_seq = s_work[first].auto_seq;
      break;
    default:
      return 0;
  }
  table_draw_column2(s_table, column, s_page);
  return 1;
}

// ---- the table key handler ----

bool row_active(int row) { return row == 0 || camera_config_video_on(row, row, nullptr) != 0; }

// LEFT/RIGHT: columns 1-4 with wrap-around, Audio only where a camera has
// it; nothing moves on a camera row whose Video is Off.
int step_column(const dvr_message* msg) {
  const int row = s_table_rec.cur_row;
  if (!row_active(row)) return 1;
  const int span = kLastColumn - kFirstColumn + 1;
  const int step = msg->id == msg_key_left ? span - 1 : 1;
  int c = s_table_rec.cur_col;
  do {
    c = kFirstColumn + (c - kFirstColumn + step) % span;
  } while (c == COL_AUDIO && !has_audio(row));
  s_table_rec.cur_col = c;
  return 1;
}

int step_row(dvr_message* msg) {
  const int used = table_move_row2(s_table, msg);
  // In the Audio column the rows below camera 4 have no cell to stop on:
  // past them lies the button row.
  table_rec& t = s_table_rec;
  if (t.cur_col == COL_AUDIO && t.cur_row > 0 && t.cur_row < t.row_count && !has_audio(t.cur_row))
    t.cur_row = t.row_count;
  return used;
}

int step(dvr_message* msg) {
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      return step_column(msg);
    case msg_key_up:
    case msg_key_down:
      return step_row(msg);
    default:
      return 0;
  }
}

bool in_table(int row, int column) {
  return row >= 0 && row < s_table_rec.row_count && column >= 0 && column < kColumns;
}

int camera_config_table_key(dvr_message* msg) {
  table_rec& t = s_table_rec;
  row_rec* r = t.cur_row < t.row_count ? t.rows[t.cur_row] : nullptr;
  if (r != nullptr && r->handler != nullptr && r->handler(t.cur_row, msg, r)) return 1;
  const int old_row = t.cur_row, old_col = t.cur_col;
  int used = 0;
  // The header's Title cell fills nothing down: it is passed over.
  do {
    used = step(msg);
  } while (used && t.cur_row == 0 && t.cur_col == COL_TITLE);
  if (t.cur_row != old_row || t.cur_col != old_col) {
    if (in_table(old_row, old_col)) draw_cell(old_row, old_col, CELL_DRAW_ALL, 0);
    if (in_table(t.cur_row, t.cur_col)) draw_cell(t.cur_row, t.cur_col, CELL_DRAW_ALL, 1);
  }
  return used;
}

// ---- the screen ----

void set_widths() {
  int video = kVideoWidth, audio = kAudioWidth;
  if (cur_lang == kLangNarrowVideo) video = kVideoWidthNarrow;
  if (cur_lang == kLangWideTexts) video = kVideoWidthWide, audio = kAudioWidthWide;
  const int widths[kColumns] = {kCamWidth, video, audio, kTitleWidth,
                                setup_table_width() - kCamWidth - video - audio - kTitleWidth};
  int x = s_table_rec.x;
  for (int c = 0; c < kColumns; ++c) {
    s_header_cells[c] = {kCellMargin, widths[c], kHeaderState};
    s_on_cells[c] = {kCellMargin, widths[c], c == COL_CAM ? kLabelState : kValueState};
    s_off_cells[c] = {kCellMargin, widths[c], c == COL_CAM ? kLabelState : c == COL_VIDEO ? kValueState : kPaleState};
    s_column_x[c] = x;
    x += widths[c];
  }
}

void camera_config_initfunc() {
  s_page = 0;
  sysconf_copy_out(s_work, getconf_camera_ptr()->m_camera_config.cams, sizeof s_work);
  std::fprintf(stderr, "getconf_camera_ptr()->m_camera_config.autoseq = %d\n", s_work[0].auto_seq);
  s_table_rec.x = setup_table_x();
  s_table_rec.y = setup_table_y();
  set_widths();
  s_screen.title = setup_title(kTitleEntry);
  s_one_channel = getconf_monitoring_ptr()->only_one_channel != 0;
  if (!s_one_channel) {
    s_table_rec.row_count = CHANNEL_TABLE_ROWS;
    s_table_rec.cur_row = 0;
  } else {
    s_table_rec.row_count = CHANNEL_ONE_ROWS;
    s_table_rec.cur_row = 1;
  }
  s_table_rec.cur_col = COL_VIDEO;
  channel_place_buttons(s_buttons, s_page);
  layout_rows();
  static const menu_table_template kTemplate = {&s_on_row,
                                                &s_off_row,
                                                &s_table_rec,
                                                kColumns,
                                                s_column_x,
                                                nullptr,
                                                kHeaderMarks,
                                                camera_config_video_on,
                                                camera_config_options,
                                                camera_config_cell_text,
                                                camera_config_value_ptr};
  menu_table_template tmpl = kTemplate;
  tmpl.headers = lang_list(kHeaders);
  table_destroy(s_table);
  s_table = table_create(&tmpl);
}

void camera_config_exitfunc() {
  table_destroy(s_table);
  s_table = nullptr;
}

void camera_config_draw() {
  const table_rec& t = s_table_rec;
  for (int r = 0; r < t.row_count; ++r) camera_config_draw_row(r, kDrawText, r == t.cur_row);
  if (t.cur_row == t.row_count) menu_draw_button(&s_buttons[t.cur_col], 1);
}

void flip_page() {
  s_page = 1 - s_page;
  s_buttons[CHANNEL_PAGE_BUTTON].text = channel_page_text(s_page);
  menu_draw_button(&s_buttons[CHANNEL_PAGE_BUTTON], 1);
  layout_rows();
  for (int r = 1; r < s_table_rec.row_count; ++r) camera_config_draw_row(r, CELL_DRAW_ALL, 0);
}

void camera_config_ok() {
  if (sysconf_copy_back(getconf_camera_ptr()->m_camera_config.cams, s_work, sizeof s_work) != 0)
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_CAMERA, 0);
  menu_back();
}

int button_enter() {
  switch (s_table_rec.cur_col) {
    case CHANNEL_PAGE_BUTTON:
      flip_page();
      break;
    case CHANNEL_OK_BUTTON:
      camera_config_ok();
      break;
    default:
      menu_back();
      break;
  }
  return 1;
}

int camera_config_action(dvr_message* msg) {
  table_rec& t = s_table_rec;
  const bool on_buttons = t.cur_row == t.row_count;
  switch (msg->id) {
    case msg_key_menu:
      if (!on_buttons && camera_config_table_key(msg)) return 1;
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
    case msg_key_up:
    case msg_key_down: {
      if (on_buttons) return channel_button_move(&t, s_buttons, msg, s_one_channel, draw_cell);
      const int used = camera_config_table_key(msg);
      if (t.cur_row == t.row_count) channel_focus_buttons(&t, s_buttons);
      return used;
    }
    case msg_key_enter:
      if (on_buttons) return button_enter();
      return camera_config_table_key(msg);
    default:
      return 0;
  }
}

}  // namespace

menu_desc* get_camera_config_menu() { return &s_screen; }

camera_cam* camera_config_work() { return s_work; }
int camera_config_page() { return s_page; }
table_rec* camera_config_table() { return &s_table_rec; }
