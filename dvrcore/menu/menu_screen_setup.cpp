// The Screen Setup screen (menu_screen_setup.h): a free grid of the setup
// kit - the channel grid with its "CH" cell (copy the current camera's
// values to all), three value rows edited with a 0-100 spin box of its own
// that follows the edit live, the Default and Exit buttons, and the
// preview area where the chosen camera shows through.  Leaving (Exit or
// MENU) is the kit's OK path; the copy as it opened is compared too, since
// the configuration follows every accepted change.
#include "menu_screen_setup.h"
#include "menu_screen_setup_testing.h"

#include <cstdio>

#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_setup_grid.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

// Focus rows: 0-1 the channel grid, 2-4 the values (column 1), 5 the
// buttons.
enum : int { kRowCams0, kRowCams1, kRowBright, kRowContrast, kRowColor, kRowButtons };
constexpr int kValueColumn = 1;
enum : int { kDefaultButton = 0, kExitButton = 1, kButtons };
constexpr int kValueMin = 0, kValueMax = 100, kValueDefault = 50;
constexpr int kAllChannels = -1;

// Layout from setup_table_x() and setup_table_y().
constexpr int kRowsY = 100, kRowPitch = 31, kLabelW = 178, kRowH = 30, kTextMargin = 10;
constexpr int kValueX = 179, kValueW = 70, kSpinX = 189, kExitX = 481;
constexpr int kScreenWide = 800;
constexpr int kFont = 1;
constexpr uint32_t kValueFocusText = OSG_BLACK;

// Row labels; the list's further entries ("Distance", "Gain", "Freq") are
// not used here.
const char16_t* const kLabelTexts[] = {u"Brightness", u"Contrast", u"Color", u"Distance", u"Gain", u"Freq"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const lang_text_row kDefaultText = lang_same_text(u"Default");
const lang_text_row kExitText = lang_same_text(u"Exit");
const char16_t* const kCopiedTexts[] = {u"All channel copied of current channel."};
const lang_list_row kCopied = lang_same_list(kCopiedTexts);

// The preview area, by monitor output, screen and standard.
constexpr osg_rect kPreviewMain[2] = {{390, 160, 233, 156}, {398, 199, 230, 186}};
constexpr osg_rect kPreviewSpot[2] = {{391, 163, 232, 157}, {398, 199, 232, 185}};
constexpr osg_rect kPreviewSpotWide[2] = {{394, 205, 258, 196}, {399, 205, 257, 196}};

static_assert(sizeof(screen_conf) == 192, "the screen copies the whole block");

// The edited copy, and the copy as at the opening (compared only).
struct screen_copy {
  screen_cam cams[CONF_CAMS];
  screen_cam opened[CONF_CAMS];
};
screen_copy s_work;
const setup_slice kSlices[] = {SETUP_SLICE(screen_copy, cams, m_camera.m_screen.cams),
                               setup_compared(SETUP_SLICE(screen_copy, opened, m_camera.m_screen.cams))};
int s_cur = 0;
trimbox_rec* s_box = nullptr;
bmp_image* s_all_right = nullptr;
int s_editing = 0;  // passed with the picture tables: 1 while the spin box is open

void screen_init(setup_screen* s);
void screen_exit(setup_screen* s);
int screen_action(setup_screen* s, dvr_message* msg);
void screen_move(const setup_screen* s, uint32_t key, int* row, int* column);
void screen_element(setup_screen* s, int row, int column, int focused);
void do_cmd(setup_screen* s, int column);
void screen_draw();

button_rec s_buttons[kButtons] = {};
const setup_def kDef = make_setup(&s_work, get_screen_menu)
                           .slices(kSlices)
                           .announce(CONF_MENU_CAMERA, CONF_CAMERA_SCREEN)
                           .init(screen_init)
                           .exit(screen_exit)
                           .key(screen_action)
                           .move(screen_move)
                           .element(screen_element)
                           .press(do_cmd);
setup_screen s_setup{&kDef};
// No page: the screen is cleared and the preview shows through.
menu_desc s_screen = make_menu().SETUP_CALLBACKS(s_setup).draw(screen_draw).buttons(s_buttons, kButtons);

int32_t* field(int camera, int row) {
  screen_cam& c = s_work.cams[camera];
  return row == kRowBright ? &c.bright : row == kRowContrast ? &c.contrast : &c.color;
}
int row_y(int row) { return setup_table_y() + kRowsY + kRowPitch * (row - kRowBright); }
setup_channel_grid channel_grid() { return {setup_table_y(), OSG_ITEM, true, s_all_right, s_cur}; }

// ---- drawing ----

void draw_value(int row, bool focused) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(*field(s_cur, row)));
  const osg_rect r = {setup_table_x() + kValueX, row_y(row), kValueW, kRowH};
  osg_fill_rect(r.x, r.y, r.width, r.height, focused ? OSG_FOCUS : OSG_ITEM, 1);
  draw_text_aligned(text, r, focused ? kValueFocusText : OSG_WHITE, kFont, text_align(1, kTextMargin));
}

void draw_preview() {
  const int pal = getconf_system_ptr()->video_std != 0 ? 1 : 0;
  const osg_rect* table = kPreviewMain;
  if (getconf_monitoring_ptr()->monitor_out == 1)
    table = osg_screen_width() >= kScreenWide ? kPreviewSpotWide : kPreviewSpot;
  const osg_rect& p = table[pal];
  osg_fill_rect(osg_left_margin() + p.x, p.y, p.width, p.height, OSG_BACKGROUND, 0);
}

// The focus element of (row, col), focused or plain.
void redraw_object(int row, int col, int focused) {
  std::printf("[%s]%d:row(%d), col(%d), selected(%d)\n", __func__, __LINE__, row, col, focused);
  if (row <= kRowCams1)
    setup_draw_channel_cell(channel_grid(), row, col, focused != 0);
  else if (row <= kRowColor)
    draw_value(row, focused != 0);
  else
    menu_draw_button(&s_buttons[col], focused);
}

void screen_element(setup_screen*, int row, int column, int focused) {
  std::printf("draw %s row(%d), col(%d)\n", focused ? "cur" : "prev", row, column);
  redraw_object(row, column, focused);
}

void screen_draw() {
  const table_rec& t = s_setup.table;
  if (!s_setup.one_channel) setup_draw_channel_grid(channel_grid(), t.cur_row, t.cur_col);
  for (int r = kRowBright; r <= kRowColor; ++r) {
    const osg_rect label = {setup_table_x(), row_y(r), kLabelW, kRowH};
    osg_fill_rect(label.x, label.y, label.width, label.height, OSG_CELL_STATE2, 1);
    draw_wtext_aligned(lang_list(kLabels)[r - kRowBright], label, OSG_CELL_TEXT0, kFont, text_align(1, kTextMargin));
    draw_value(r, r == t.cur_row);
  }
  draw_preview();
  if (s_setup.one_channel || t.cur_row == kRowButtons) redraw_object(t.cur_row, t.cur_col, 1);
}

// ---- apply ----

// The edited copy into the configuration, then the current camera's tables
// (row 0: every camera's) to the microcontroller.
void apply(int row, int editing) {
  sysconf_copy_back(getconf_camera_ptr()->m_screen.cams, s_work.cams, sizeof s_work.cams);
  const screen_cam& c = s_work.cams[s_cur];
  const int channel = row <= kRowCams1 ? kAllChannels : s_cur;
  const bool all = row <= kRowCams1 || row == kRowButtons;  // the three tables
  int rc = 0;
  if (all || row == kRowBright) rc |= mux_set_brightness(channel, c.bright, editing);
  if (all || row == kRowContrast) rc |= mux_set_contrast(channel, c.contrast, editing);
  if (all || row == kRowColor) rc |= mux_set_color(channel, c.color, editing);
  if (rc != 0) std::fprintf(stderr, "screen setup: a picture table did not reach the microcontroller\n");
}

void set_adjusting(int on) { getstat_ptr()->cam_adjust_open.store(on); }

// ---- ENTER ----

void close_spin(int row) {
  *field(s_cur, row) = trimbox_close(s_box);
  s_box = nullptr;
  s_editing = 0;
  set_adjusting(0);
  draw_value(row, true);
}

void do_cmd(setup_screen* s, int col) {
  const int row = s->table.cur_row;
  if (row <= kRowCams1 && col == SETUP_GRID_CH_COLUMN) {
    setup_popup(s, lang_list(kCopied), 1, POPUP_INFO, 0);
    for (screen_cam& c : s_work.cams) c = s_work.cams[s_cur];
    apply(kRowCams0, s_editing);
  } else if (row <= kRowCams1) {
    if (!setup_select_channel(channel_grid(), &s_cur, row, col)) return;
    for (int r = kRowBright; r <= kRowColor; ++r) draw_value(r, false);
    if (mux_show_channel(s_cur, 1) != 0) std::fprintf(stderr, "screen setup: camera %d not shown\n", s_cur + 1);
  } else if (row <= kRowColor && s_box == nullptr) {
    set_adjusting(1);
    draw_value(row, false);
    std::printf("%s[%d] : trimbox min(%d), max(%d)\n", __func__, __LINE__, kValueMin, kValueMax);
    s_box = trimbox_open(setup_table_x() + kSpinX, row_y(row), kValueMin, kValueMax, *field(s_cur, row), 1, 3, nullptr);
    s_editing = 1;
    apply(row, s_editing);
  } else if (row <= kRowColor) {
    close_spin(row);
    apply(row, s_editing);
  } else if (col == kExitButton) {
    setup_ok(s);
  } else {
    screen_cam& c = s_work.cams[s_cur];
    c.bright = c.contrast = c.color = kValueDefault;
    for (int r = kRowBright; r <= kRowColor; ++r) draw_value(r, false);
    apply(kRowButtons, s_editing);
  }
}

// ---- keys ----

// The open spin box, on the kit's rule without wrap-around: a step goes
// into the edited copy but is sent only when ENTER closes the box (do_cmd);
// MENU closes it keeping the value unsent.
int spin_key(setup_screen* s, const dvr_message* msg) {
  int next = 0;
  switch (setup_spin_rule(msg, 0, 1, SETUP_SPIN_STOPS, &next, s_box)) {
    case setup_spin_key::step:
      trimbox_key(s_box, msg);
      *field(s_cur, s->table.cur_row) = trimbox_value(s_box);
      break;
    case setup_spin_key::end_take:
      if (msg->id == msg_key_enter)
        do_cmd(s, s->table.cur_col);
      else
        close_spin(s->table.cur_row);
      break;
    default:
      break;  // the other keys do nothing while the box is open
  }
  return 1;
}

// The screen's own keys before the kit's: the open spin box, and MENU,
// which leaves as Exit does (there is no Cancel).
int screen_action(setup_screen* s, dvr_message* msg) {
  if (s_box != nullptr && is_key_message(msg->id)) return spin_key(s, msg);
  if (msg->id != msg_key_menu) return 0;
  setup_ok(s);
  return 1;
}

void screen_move(const setup_screen* s, uint32_t key, int* row, int* col) {
  const bool left = key == msg_key_left;
  if ((left || key == msg_key_right) && *row <= kRowCams1) {
    const int to = *col + (left ? -1 : 1);
    *col = to < 0 ? SETUP_GRID_LAST_COLUMN : to > SETUP_GRID_LAST_COLUMN ? SETUP_GRID_CH_COLUMN : to;
    if (*col != to) *row = kRowCams0;  // past either end: the other end of row 0
  } else if ((left || key == msg_key_right) && *row == kRowButtons) {
    *col = 1 - *col;
  } else if (key == msg_key_up) {
    if (*row == kRowCams0 || (s->one_channel && *row == kRowBright))
      *row = kRowButtons, *col = kExitButton;
    else if (*row == kRowBright)
      *row = kRowCams0, *col = 1;
    else if (--*row == kRowColor)
      *col = kValueColumn;
  } else if (key == msg_key_down) {
    if (++*row > kRowButtons)
      *row = s->one_channel ? kRowBright : kRowCams0, *col = 1;
    else if (*row == kRowBright)
      *col = kValueColumn;
  }
}

// ---- init and exit ----

void screen_init(setup_screen* s) {
  s_buttons[kDefaultButton] = {setup_table_x(), 0, lang_text(kDefaultText)};
  s_buttons[kExitButton] = {setup_table_x() + kExitX, 0, lang_text(kExitText)};
  s->table.row_count = kRowButtons;
  s->table.cur_row = s->one_channel ? kRowButtons : kRowCams0;
  s->table.cur_col = 1;  // Exit, or CH 1
  s_box = nullptr;
  s_editing = 0;
  s_cur = 0;
  if (s_all_right == nullptr) s_all_right = read_bmp("all_right.bmp");
  if (mux_show_channel(0, 1) != 0) std::fprintf(stderr, "screen setup: camera 1 not shown\n");
}

void screen_exit(setup_screen*) {
  set_adjusting(0);
  bmp_free(s_all_right);
  s_all_right = nullptr;
  // Setup stays open: the display is refreshed without live audio.
  const int single = getstat_audio_single(), split = getstat_audio_split();
  setstat_audio_single(-1);
  setstat_audio_split(-1);
  if (mux_update_display(1) != 0) std::fprintf(stderr, "screen setup: the display was not refreshed\n");
  setstat_audio_single(single);
  setstat_audio_split(split);
}

}  // namespace

menu_desc* get_screen_menu() { return &s_screen; }

screen_setup_view screen_setup_inspect() {
  return {s_setup.table.cur_row, s_setup.table.cur_col, s_cur, s_box != nullptr, s_setup.popup != nullptr};
}
screen_cam* screen_setup_work() { return s_work.cams; }
