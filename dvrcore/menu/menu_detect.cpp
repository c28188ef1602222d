#include "menu_detect.h"

#include "menu_detect_testing.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_mux_micom_api.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_alarm.h"
#include "menu_motion_area.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_table.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "plat_clock.h"
#include "plat_thread.h"

namespace {

constexpr int kPageRows = 8;  // camera rows of a page
constexpr int kMaxColumns = 6;
constexpr int kCellMargin = 10;
constexpr uint32_t kHeaderState = 0x22;
constexpr int kButtons = 3;
constexpr int kPageButton = 0;
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;
constexpr unsigned kApplyGapMs = 100;

const char16_t* const kTitles[3] = {u"Alarm Detection Setup", u"Motion Detection Setup", u"Video Loss Detection Setup"};
const lang_list_row kTitleList = lang_same_list(kTitles);
const char16_t* const kStates[2] = {u"Off", u"On"};
const lang_list_row kStateList = lang_same_list(kStates);
const char16_t* const kSens[3] = {u" Low", u" Medium", u"Very High"};
const lang_list_row kSensList = lang_same_list(kSens);
const char16_t* const kDurations[7] = {u"Off", u"3sec", u"5sec", u"10sec", u"20sec", u"30sec", u"Continuous"};
const lang_list_row kDurationList = lang_same_list(kDurations);
const char16_t* const kPageTexts[2] = {u"9-16", u"1-8"};
const lang_list_row kPageList = lang_same_list(kPageTexts);
const char16_t* const kMotionHeaders[6] = {u"Cam", u"M.D State", u"Area", u"Sensitivity", u"Alarm-Out", u"Duration"};
const lang_list_row kMotionHeaderList = lang_same_list(kMotionHeaders);
const char16_t* const kVlossHeaders[4] = {u" Cam", u"Video Loss State", u"Alarm-Out", u"Duration"};
const lang_list_row kVlossHeaderList = lang_same_list(kVlossHeaders);
const char16_t* const kSet[1] = {u"Set"};
const lang_list_row kSetText = lang_same_list(kSet);

// What differs between the two screens.
struct detect_kind {
  bool motion;
  int columns;
  int title;
  int item;                                         // announced (0, 4, item)
  size_t stride;                                    // bytes per camera in the working copy
  size_t bytes;                                     // the whole copy
  int area_col, sens_col, alarm_col, duration_col;  // -1: none
  uint32_t header_marks;
  const lang_list_row* headers;
};

// One screen's state.
struct detect_screen {
  const detect_kind* kind;
  uint8_t* work;
  uint8_t* (*live)();  // the live record's array
  menu_desc* (*desc)();
  menu_table* mt = nullptr;
  int page = 0;
  popup_rec* chooser = nullptr;
  table_rec table{};
  int32_t column_x[kMaxColumns] = {};
  cell_rec header_cells[kMaxColumns], on_cells[kMaxColumns], off_cells[kMaxColumns];
  cell_rec* header_ptrs[kMaxColumns + 1] = {};
  cell_rec* on_ptrs[kMaxColumns + 1] = {};
  cell_rec* off_ptrs[kMaxColumns + 1] = {};
  row_rec header_row{}, on_row{}, off_row{};
  row_rec* rows[kPageRows + 2] = {};
  button_rec buttons[kButtons] = {};
  table_rec* tables[2] = {};
  menu_table_template tmpl{};
};

// ---- motion ----
event_motion_conf s_motion_work;
const detect_kind kMotionKind = {true, 6, 1,    CONF_EVENT_MOTION, sizeof(motion_cam), sizeof(event_motion_conf), 2, 3,
                                 4,    5, 0x3E, &kMotionHeaderList};
uint8_t* motion_live() { return reinterpret_cast<uint8_t*>(getconf_event_ptr()->m_event_motion.cams); }
bool s_area_changed = false;
void* s_editor = nullptr;
int s_saved_channel = 0;
int s_saved_mux_mode = 0;

// ---- video loss ----
event_videoloss_conf s_vloss_work;
const detect_kind kVlossKind = {
    false, 4, 2,    CONF_EVENT_VIDEO_LOSS, sizeof(videoloss_cam), sizeof(event_videoloss_conf), -1, -1,
    2,     3, 0x0E, &kVlossHeaderList};
uint8_t* vloss_live() { return reinterpret_cast<uint8_t*>(getconf_event_ptr()->m_event_videoloss.cams); }

detect_screen s_motion;
detect_screen s_vloss;

// The camera of table row `row` (1-8).
int camera_of(const detect_screen& s, int row) { return s.page * kPageRows + row - 1; }

int32_t* word_at(detect_screen& s, int cam, size_t offset) {
  // The working copy is the configuration record itself, so its words are
  // aligned as the record's are.
  return static_cast<int32_t*>(static_cast<void*>(s.work + size_t(cam) * s.kind->stride + offset));
}
int32_t* state_word(detect_screen& s, int cam) { return word_at(s, cam, 0); }
int32_t* field_word(detect_screen& s, int cam, int col) {
  if (s.kind->motion) {
    if (col == 1) return word_at(s, cam, offsetof(motion_cam, state));
    if (col == 3) return word_at(s, cam, offsetof(motion_cam, sens));
    if (col == 4) return word_at(s, cam, offsetof(motion_cam, alarm_out));
    if (col == 5) return word_at(s, cam, offsetof(motion_cam, beep_out));
    return nullptr;
  }
  if (col == 1) return word_at(s, cam, offsetof(videoloss_cam, state));
  if (col == 2) return word_at(s, cam, offsetof(videoloss_cam, alarm_out));
  if (col == 3) return word_at(s, cam, offsetof(videoloss_cam, beep_out));
  return nullptr;
}

bool row_on(detect_screen& s, int row) {
  if (row <= 0) return true;
  const int cam = camera_of(s, row);
  return cam >= 0 && cam < CONF_CAMS && *state_word(s, cam) != 0;
}

void lay_out_rows(detect_screen& s) {
  s.rows[0] = &s.header_row;
  for (int r = 1; r <= kPageRows; ++r) s.rows[r] = row_on(s, r) ? &s.on_row : &s.off_row;
  s.rows[kPageRows + 1] = nullptr;
}

bool on_button_row(const detect_screen& s) { return s.table.cur_row >= s.table.row_count; }

void draw_row(detect_screen& s, int row, int flags, int focused) {
  for (int c = 0; c < s.kind->columns; ++c)
    table_draw_cell(s.mt, row, c, flags, focused != 0 && c == s.table.cur_col ? 1 : 0);
}

void draw_focus_cell(detect_screen& s, int focused) {
  const int r = s.table.cur_row, c = s.table.cur_col;
  if (r < 0 || r > kPageRows || r >= s.table.row_count || c < 0 || c >= s.kind->columns) return;
  table_draw_cell(s.mt, r, c, CELL_DRAW_ALL, focused);
}

const char16_t* const* options_of(const detect_screen& s, int column, int* count) {
  if (column == 1) return *count = 2, lang_list(kStateList);
  if (column == s.kind->sens_col) return *count = 3, lang_list(kSensList);
  if (column == s.kind->duration_col) return *count = 7, lang_list(kDurationList);
  *count = 0;
  return nullptr;
}

const char16_t* option_text(const detect_screen& s, int column, int32_t v) {
  int n = 0;
  const char16_t* const* list = options_of(s, column, &n);
  return list != nullptr && v >= 0 && v < n ? list[v] : u"";
}

const char16_t* cell_text(detect_screen& s, int row, int column) {
  static char16_t buf[32];
  const int cam = camera_of(s, row);
  if (cam < 0 || cam >= CONF_CAMS) return u"";
  if (column == 0) {
    char t[8];
    std::snprintf(t, sizeof t, "%3d", cam + 1);
    int i = 0;
    for (; t[i] != 0; ++i) buf[i] = char16_t(t[i]);
    buf[i] = 0;
    return buf;
  }
  if (column == s.kind->area_col) return lang_list(kSetText)[0];
  if (column == s.kind->alarm_col) return alarm_out_mask_text(uint32_t(*field_word(s, cam, column)), buf);
  const int32_t* w = field_word(s, cam, column);
  return w != nullptr ? option_text(s, column, *w) : u"";
}

void init_screen(detect_screen& s) {
  const detect_kind& k = *s.kind;
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  // widths
  int widths[kMaxColumns] = {};
  if (k.motion) {
    static const int kSlot23[5] = {55, 108, 85, 115, 109}, kSlot6[5] = {56, 100, 80, 115, 114},
                     kOther[5] = {58, 100, 90, 115, 109};
    const int* w = cur_lang == 2 || cur_lang == 3 ? kSlot23 : cur_lang == 6 ? kSlot6 : kOther;
    for (int i = 0; i < 5; ++i) widths[i] = w[i];
  } else {
    widths[0] = 62, widths[1] = 180, widths[2] = 170;
  }
  int used = 0;
  for (int i = 0; i < k.columns - 1; ++i) used += widths[i];
  widths[k.columns - 1] = setup_table_width() - used;

  sysconf_copy_out(s.work, s.live(), k.bytes);
  s.desc()->title = lang_list(kTitleList)[k.title];
  const bool one = getconf_monitoring_ptr()->only_one_channel != 0;
  s.table.row_count = one ? 2 : kPageRows + 1;
  s.table.cur_row = 1;
  s.table.cur_col = 1;
  s.page = 0;
  s.chooser = nullptr;
  setup_place_buttons(s.buttons, kButtons);
  s.buttons[kPageButton].text = lang_list(kPageList)[0];
  s.table.x = setup_table_x();
  s.table.y = setup_table_y();
  int x = s.table.x;
  for (int c = 0; c < k.columns; ++c) {
    s.column_x[c] = x;
    x += widths[c];
    s.header_cells[c] = {kCellMargin, widths[c], kHeaderState};
    s.on_cells[c] = {kCellMargin, widths[c], c == 0 ? 0x01u : 0x10u};
    s.off_cells[c] = {kCellMargin, widths[c], c == 0 ? 0x01u : c == 1 ? 0x10u : 0x00u};
    s.header_ptrs[c] = &s.header_cells[c];
    s.on_ptrs[c] = &s.on_cells[c];
    s.off_ptrs[c] = &s.off_cells[c];
  }
  s.header_ptrs[k.columns] = s.on_ptrs[k.columns] = s.off_ptrs[k.columns] = nullptr;
  s.table.rows = s.rows;
  lay_out_rows(s);
  s.tmpl.headers = lang_list(*k.headers);
  table_destroy(s.mt);
  s.mt = table_create(&s.tmpl);
}

// The table key handler's body (the row handler has had the message).
int table_keys(detect_screen& s, dvr_message* msg) {
  row_rec* row = s.rows[s.table.cur_row];
  if (row != nullptr && row->handler != nullptr && row->handler(s.table.cur_row, msg, row) != 0) return 1;
  const int old_row = s.table.cur_row, old_col = s.table.cur_col;
  const int last = s.kind->columns - 1;
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right:
      if (s.table.cur_row >= 1 && !row_on(s, s.table.cur_row)) return 1;
      if (msg->id == msg_key_left)
        s.table.cur_col = s.table.cur_col <= 1 ? last : s.table.cur_col - 1;
      else
        s.table.cur_col = s.table.cur_col >= last ? 1 : s.table.cur_col + 1;
      break;
    case msg_key_up:
    case msg_key_down:
      if (table_move_row(s.mt, msg) == 0) return 0;
      break;
    default:
      return 0;
  }
  if (old_row != s.table.cur_row || old_col != s.table.cur_col) {
    if (old_row < s.table.row_count && old_col < s.kind->columns)
      table_draw_cell(s.mt, old_row, old_col, CELL_DRAW_ALL, 0);
    draw_focus_cell(s, 1);
  }
  return 1;
}

int header_fill_down(detect_screen& s, dvr_message* msg) {
  if (msg->id != msg_key_enter) return 0;
  const int col = s.table.cur_col;
  if (col < 1 || col >= s.kind->columns) return 0;
  const int first = s.page * kPageRows;
  for (int cam = first + 1; cam < first + kPageRows; ++cam) {
    if (col == s.kind->area_col) {
      motion_cam* w = static_cast<motion_cam*>(static_cast<void*>(s.work));
      std::memcpy(w[cam].area, w[first].area, CONF_MOTION_AREA);
    } else {
      *field_word(s, cam, col) = *field_word(s, first, col);
    }
  }
  if (col == s.kind->area_col) s_area_changed = true;
  if (col == 1) {
    lay_out_rows(s);
    table_redraw_rows(s.mt);
  }
  table_draw_column(s.mt, col);
  return 1;
}

// The camera row handler of both screens (the motion screen's editor route
// only where the screen has an Area column).
int camera_row_action(detect_screen& s, int row, dvr_message* msg) {
  const int cam = camera_of(s, row);
  if (s.chooser != nullptr) {
    if (popup_key(s.chooser, msg) != 0 && is_menu_or_enter_msg(msg)) {
      popup_close(s.chooser);
      s.chooser = nullptr;
      draw_focus_cell(s, 1);
    }
    return 1;
  }
  if (s.kind->motion && s_editor != nullptr) {
    const int r = md_area_action(msg);
    if (r < 0) {
      md_area_close();
      s_editor = nullptr;
      setstat_single_channel(s_saved_channel);
      setstat_mux_mode(s_saved_mux_mode);
      static_cast<void>(mux_set_motion_view(-1));
      if (r == MD_ENDED_SAVE) {
        save_md_area(cam);
        uint8_t area[CONF_MOTION_AREA];
        sysconf_copy_out(area, getconf_event_ptr()->m_event_motion.cams[cam].area, sizeof area);
        if (mux_md_area(cam, area) != 0) std::fprintf(stderr, "motion area of camera %d not sent\n", cam + 1);
        if (save_sysconf() != 0) std::fprintf(stderr, "settings not saved\n");
      }
      menu_draw_page(s.desc());
    }
    return 1;
  }
  const int col = s.table.cur_col;
  if (col == 1 || col == s.kind->sens_col || col == s.kind->duration_col) {
    const int used = table_key(s.mt, row, col, msg);
    return used;
  }
  if (msg->id != msg_key_enter) return 0;
  if (col == s.kind->area_col) {
    motion_cam* w = static_cast<motion_cam*>(static_cast<void*>(s.work));
    s_editor = init_md(w[cam].area);
    s_saved_channel = getstat_single_channel();
    s_saved_mux_mode = getstat_mux_mode();
    setstat_single_channel(cam);
    setstat_mux_mode(DISPLAY_SINGLE);
    static_cast<void>(mux_set_motion_view(cam));
    return 1;
  }
  if (col == s.kind->alarm_col) {
    table_draw_cell(s.mt, row, col, CELL_DRAW_ALL, 0);
    s.chooser = open_alarm_out_popup(field_word(s, cam, col));
    return 1;
  }
  return 0;
}

void flip_page(detect_screen& s) {
  s.page ^= 1;
  s.buttons[kPageButton].text = lang_list(kPageList)[s.page];
  lay_out_rows(s);
  for (int r = 1; r < s.table.row_count; ++r) draw_row(s, r, CELL_DRAW_ALL, 0);
  menu_draw_button(&s.buttons[kPageButton], 1);
}

void ok(detect_screen& s) {
  if (std::memcmp(s.work, s.live(), s.kind->bytes) != 0) {
    static_cast<void>(sysconf_copy_back(s.live(), s.work, s.kind->bytes));
    if (s.kind->motion && s_area_changed) {
      if (const int rc = plat_start_detached(motion_apply_thread); rc != 0)
        std::fprintf(stderr, "no thread for the motion areas (%s): not sent\n", std::strerror(rc));
    }
    static_cast<void>(send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_EVENT, s.kind->item));
  }
  menu_back();
}

int action(detect_screen& s, dvr_message* msg) {
  const int id = int(msg->id);
  if (!on_button_row(s)) {
    if (table_keys(s, msg) != 0) {
      if (on_button_row(s)) {
        s.table.cur_col = 0;
        menu_draw_button(&s.buttons[kPageButton], 1);
      }
      return 1;
    }
    if (id == msg_key_menu) {
      menu_back();
      return 1;
    }
    return 0;
  }
  int& b = s.table.cur_col;
  const bool one = s.table.row_count == 2;
  switch (id) {
    case msg_key_menu:
      menu_back();
      return 1;
    case msg_key_left:
    case msg_key_right:
      menu_draw_button(&s.buttons[b], 0);
      b = id == msg_key_left ? (b + kButtons - 1) % kButtons : (b + 1) % kButtons;
      menu_draw_button(&s.buttons[b], 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      menu_draw_button(&s.buttons[b], 0);
      s.table.cur_row = one ? 1 : id == msg_key_up ? kPageRows : 0;
      s.table.cur_col = 1;
      draw_focus_cell(s, 1);
      return 1;
    case msg_key_enter:
      if (b == kPageButton)
        flip_page(s);
      else if (b == kOkButton)
        ok(s);
      else if (b == kCancelButton)
        menu_back();
      return 1;
    default:
      return 0;
  }
}

void draw(detect_screen& s) {
  for (int r = 0; r < s.table.row_count; ++r) draw_row(s, r, CELL_DRAW_TEXT, r == s.table.cur_row);
  if (on_button_row(s)) menu_draw_button(&s.buttons[s.table.cur_col], 1);
}

void exit_screen(detect_screen& s) {
  if (s.chooser != nullptr) popup_close(s.chooser);
  s.chooser = nullptr;
  table_destroy(s.mt);
  s.mt = nullptr;
}

// ---- the motion screen's callbacks ----
int motion_check(int row, int, table_rec*) { return row_on(s_motion, row) ? 1 : 0; }
const char16_t* const* motion_options(int column, int* count) { return options_of(s_motion, column, count); }
const char16_t* motion_cell_text(int row, int column, table_rec*) { return cell_text(s_motion, row, column); }
int32_t* motion_value(int row, int column, table_rec*) {
  const int cam = camera_of(s_motion, row);
  if (cam < 0 || cam >= CONF_CAMS || (column != 1 && column != 3 && column != 5)) return nullptr;
  return field_word(s_motion, cam, column);
}
int motion_header_key(int, dvr_message* msg, row_rec*) { return header_fill_down(s_motion, msg); }
int motion_row_key(int row, dvr_message* msg, row_rec*) { return event_motion_row_action(row, msg); }
void motion_draw_row(int row, int flags, int focused) { draw_row(s_motion, row, flags, focused); }
int motion_table_key(dvr_message* msg) { return table_keys(s_motion, msg); }
void motion_initfunc() {
  init_screen(s_motion);
  s_area_changed = false;
  s_editor = nullptr;
}
void motion_enterfunc() {}
void motion_exitfunc() { exit_screen(s_motion); }
int motion_action(dvr_message* msg) { return action(s_motion, msg); }
void motion_draw() { draw(s_motion); }

// ---- the video loss screen's callbacks ----
int vloss_check(int row, int, table_rec*) { return row_on(s_vloss, row) ? 1 : 0; }
const char16_t* const* vloss_options(int column, int* count) { return options_of(s_vloss, column, count); }
const char16_t* vloss_cell_text(int row, int column, table_rec*) { return cell_text(s_vloss, row, column); }
int32_t* vloss_value(int row, int column, table_rec*) {
  const int cam = camera_of(s_vloss, row);
  if (cam < 0 || cam >= CONF_CAMS || column < 1 || column > 3) return nullptr;
  return field_word(s_vloss, cam, column);
}
int vloss_header_key(int, dvr_message* msg, row_rec*) { return header_fill_down(s_vloss, msg); }
int vloss_row_key(int row, dvr_message* msg, row_rec*) { return camera_row_action(s_vloss, row, msg); }
void vloss_draw_row(int row, int flags, int focused) { draw_row(s_vloss, row, flags, focused); }
int vloss_table_key(dvr_message* msg) { return table_keys(s_vloss, msg); }
void vloss_initfunc() { init_screen(s_vloss); }
void vloss_enterfunc() {}
void vloss_exitfunc() { exit_screen(s_vloss); }
int vloss_action(dvr_message* msg) { return action(s_vloss, msg); }
void vloss_draw() { draw(s_vloss); }

menu_desc s_motion_screen = make_menu()
                                .page_bitmap(0)
                                .title_icon(SETUP_ICON_EVENT_RECORD)
                                .tables(s_motion.tables)
                                .buttons(s_motion.buttons, kButtons)
                                .initfunc(motion_initfunc)
                                .enterfunc(motion_enterfunc)
                                .exitfunc(motion_exitfunc)
                                .action(motion_action)
                                .draw(motion_draw);
menu_desc s_vloss_screen = make_menu()
                               .page_bitmap(0)
                               .title_icon(SETUP_ICON_EVENT_RECORD)
                               .tables(s_vloss.tables)
                               .buttons(s_vloss.buttons, kButtons)
                               .initfunc(vloss_initfunc)
                               .enterfunc(vloss_enterfunc)
                               .exitfunc(vloss_exitfunc)
                               .action(vloss_action)
                               .draw(vloss_draw);

// Wires a screen's records together once.
void wire(detect_screen& s, const detect_kind* k, void* work, uint8_t* (*live)(), menu_desc* (*desc)(),
          table_row_check_fn check, table_options_fn options, table_cell_text_fn text, table_value_fn value,
          int (*header_key)(int, dvr_message*, row_rec*), int (*row_key)(int, dvr_message*, row_rec*),
          void (*draw_fn)(int, int, int), int (*table_key_fn)(dvr_message*)) {
  if (s.kind != nullptr) return;
  s.kind = k;
  s.work = static_cast<uint8_t*>(work);
  s.live = live;
  s.desc = desc;
  s.header_row = {s.header_ptrs, header_key, draw_fn};
  s.on_row = {s.on_ptrs, row_key, draw_fn};
  s.off_row = {s.off_ptrs, row_key, draw_fn};
  s.table.handler = table_key_fn;
  s.table.rows = s.rows;
  s.tables[0] = &s.table;
  s.tables[1] = nullptr;
  s.tmpl = {&s.on_row,       &s.off_row, &s.table, k->columns, s.column_x, lang_list(*k->headers),
            k->header_marks, check,      options,  text,       value};
}

}  // namespace

menu_desc* get_motion_menu() {
  wire(s_motion, &kMotionKind, &s_motion_work, motion_live, get_motion_menu, motion_check, motion_options,
       motion_cell_text, motion_value, motion_header_key, motion_row_key, motion_draw_row, motion_table_key);
  return &s_motion_screen;
}

menu_desc* get_videoloss_menu() {
  wire(s_vloss, &kVlossKind, &s_vloss_work, vloss_live, get_videoloss_menu, vloss_check, vloss_options, vloss_cell_text,
       vloss_value, vloss_header_key, vloss_row_key, vloss_draw_row, vloss_table_key);
  return &s_vloss_screen;
}

int event_motion_row_action(int row, dvr_message* msg) { return camera_row_action(s_motion, row, msg); }

void motion_apply_thread() {
  uint8_t grids[CONF_CAMS][CONF_MOTION_AREA];
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    for (int c = 0; c < CONF_CAMS; ++c)
      std::memcpy(grids[c], getconf_event_ptr()->m_event_motion.cams[c].area, CONF_MOTION_AREA);
  }
  for (int c = 0; c < CONF_CAMS; ++c) {
    if (mux_md_area(c, grids[c]) != 0) std::fprintf(stderr, "motion area of camera %d not sent\n", c + 1);
    plat_msleep(kApplyGapMs);
  }
}

int detect_page(bool motion) { return motion ? s_motion.page : s_vloss.page; }
bool motion_area_changed() { return s_area_changed; }
