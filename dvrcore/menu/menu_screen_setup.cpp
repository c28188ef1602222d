// The Screen Setup screen (menu_screen_setup.h): a grid of the 16 cameras
// with the "CH" cell (copy the current camera's values to all), three value
// rows edited with a 0-100 spin box, the Default and Exit buttons, and the
// preview area where the chosen camera shows through.
#include "menu_screen_setup.h"
#include "menu_screen_setup_testing.h"

#include <cstdio>
#include <cstring>

#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"

namespace {

// Focus rows.
constexpr int kRowCams0 = 0;
constexpr int kRowCams1 = 1;
constexpr int kRowBright = 2;
constexpr int kRowContrast = 3;
constexpr int kRowColor = 4;
constexpr int kRowButtons = 5;
constexpr int kCopyColumn = 0;  // the "CH" cell
constexpr int kLastCamColumn = 8;
constexpr int kDefaultButton = 0;
constexpr int kExitButton = 1;
constexpr int kButtons = 2;
constexpr int kCamsPerRow = 8;

constexpr int kValueMin = 0;
constexpr int kValueMax = 100;
constexpr int kValueDefault = 50;
constexpr int kAllChannels = -1;

// Layout (x from the left margin, + 40 wide; y from the top margin).
constexpr int kWideShift = 40;
constexpr int kChX = 32, kChY = 90, kChW = 48, kChH = 49;
constexpr int kCamX = 81, kCamPitchX = 66, kCamY = 90, kCamPitchY = 25, kCamW = 65, kCamH = 24;
constexpr int kLabelX = 32, kLabelY = 190, kRowPitch = 31, kLabelW = 178, kRowH = 30, kTextMargin = 10;
constexpr int kValueX = 211, kValueW = 70;
constexpr int kSpinX = 221;
constexpr int kDefaultX = 32, kExitX = 513;
constexpr int kScreenWide = 800;
constexpr int kBmpGap = 2;  // all_right.bmp after "CH"

constexpr uint32_t kCamFill = OSG_ITEM;
constexpr uint32_t kCamCurrent = OSG_PAGE;
constexpr uint32_t kLabelFill = OSG_CELL_STATE2;
constexpr uint32_t kLabelText = OSG_CELL_TEXT0;
constexpr uint32_t kFocusText = OSG_PAGE;
constexpr uint32_t kValueFocusText = 0x000000;
constexpr uint32_t kPlainText = 0xFFFFFF;
constexpr uint32_t kPreview = OSG_BACKGROUND;
const char* const kAllRightBmp = "all_right.bmp";

// Row labels; the list's further entries ("Distance", "Gain", "Freq") are
// not used here.
const char16_t* const kLabelTexts[] = {u"Brightness", u"Contrast", u"Color", u"Distance", u"Gain", u"Freq"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const lang_text_row kDefaultText = lang_same_text(u"Default");
const lang_text_row kExitText = lang_same_text(u"Exit");
const char16_t* const kCopiedTexts[] = {u"All channel copied of current channel."};
const lang_list_row kCopied = lang_same_list(kCopiedTexts);

// The preview area, by monitor output, screen and standard.
struct preview_rect {
  int x, y, w, h;
};
constexpr preview_rect kPreviewMain[2] = {{390, 160, 233, 156}, {398, 199, 230, 186}};
constexpr preview_rect kPreviewSpot[2] = {{391, 163, 232, 157}, {398, 199, 232, 185}};
constexpr preview_rect kPreviewSpotWide[2] = {{394, 205, 258, 196}, {399, 205, 257, 196}};

static_assert(sizeof(screen_conf) == 192, "the screen copies the whole block");

// ---- state: from the initfunc to the screen's close ----
screen_cam s_cams[CONF_CAMS];       // edited
screen_cam s_open_cams[CONF_CAMS];  // as at opening
int s_cur = 0;
int s_row = 0;
int s_col = 1;
int s_spin_open = 0;
trimbox_rec* s_box = nullptr;
popup_rec* s_popup = nullptr;
bmp_image* s_all_right = nullptr;
int s_editing = 0;  // passed with the picture tables: 1 while the spin box is open
int s_one_channel = 0;
button_rec s_buttons[kButtons] = {};

void screen_initfunc();
void screen_enterfunc() {}
void screen_exitfunc();
int screen_action(dvr_message* msg);
void screen_draw();

menu_desc s_screen = make_menu()
                         .buttons(s_buttons, kButtons)
                         .initfunc(screen_initfunc)
                         .enterfunc(screen_enterfunc)
                         .exitfunc(screen_exitfunc)
                         .action(screen_action)
                         .draw(screen_draw);

int X() { return osg_left_margin() + (setup_wide() ? kWideShift : 0); }
int Y() { return osg_top_margin(); }

int32_t* field(int camera, int row) {
  screen_cam& c = s_cams[camera];
  return row == kRowBright ? &c.bright : row == kRowContrast ? &c.contrast : &c.color;
}

// ---- drawing ----

void fill_text(const osg_rect& r, uint32_t fill, const char16_t* text, uint32_t colour, uint32_t align) {
  osg_fill_rect(r.x, r.y, r.width, r.height, fill, 0);
  osg_wait_idle();
  draw_wtext_aligned(text, r, colour, 1, align);
}

void draw_ch_cell(int focused) {
  const osg_rect r = {X() + kChX, Y() + kChY, kChW, kChH};
  osg_fill_rect(r.x, r.y, r.width, r.height, focused ? OSG_FOCUS : kCamFill, 0);
  osg_wait_idle();
  int tw = 0, th = 0;
  wtext_size(u"CH", 1, &tw, &th);
  int bw = 0, bh = 0;
  if (s_all_right != nullptr) bmp_get_size(&bw, &bh, s_all_right);
  const int x = r.x + (r.width - tw - kBmpGap - bw) / 2;
  draw_wtext(x, r.y + (r.height - th) / 2, u"CH", focused ? kFocusText : kPlainText, OSG_NO_COLOUR, 1, GLYPH_DRAW);
  if (s_all_right != nullptr) draw_bmp(x + tw + kBmpGap, r.y + (r.height - bh) / 2, s_all_right);
}

void draw_cam_cell(int row, int col, int focused) {
  const int n = row * kCamsPerRow + col - 1;
  // "CH 1": the units digit last and, from 10 on, a 1 for the blank.
  char16_t text[5] = {u'C', u'H', n + 1 >= 10 ? u'1' : u' ', char16_t(u'0' + (n + 1) % 10), 0};
  const osg_rect r = {X() + kCamX + kCamPitchX * (col - 1), Y() + kCamY + kCamPitchY * row, kCamW, kCamH};
  const uint32_t fill = focused ? OSG_FOCUS : n == s_cur ? kCamCurrent : kCamFill;
  fill_text(r, fill, text, focused ? kFocusText : kPlainText, text_align(0, 0));
}

void draw_value(int row, int focused) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(*field(s_cur, row)));
  char16_t w[16];
  wstr_from_str(w, sizeof w / sizeof w[0], text);
  const osg_rect r = {X() + kValueX, Y() + kLabelY + kRowPitch * (row - kRowBright), kValueW, kRowH};
  fill_text(r, focused ? OSG_FOCUS : kCamFill, w, focused ? kValueFocusText : kPlainText, text_align(1, kTextMargin));
}

void draw_label(int row) {
  const osg_rect r = {X() + kLabelX, Y() + kLabelY + kRowPitch * (row - kRowBright), kLabelW, kRowH};
  fill_text(r, kLabelFill, lang_list(kLabels)[row - kRowBright], kLabelText, text_align(1, kTextMargin));
}

void draw_preview() {
  const int pal = getconf_system_ptr()->video_std != 0 ? 1 : 0;
  const preview_rect* table = kPreviewMain;
  if (getconf_monitoring_ptr()->monitor_out == 1)
    table = osg_screen_width() >= kScreenWide ? kPreviewSpotWide : kPreviewSpot;
  const preview_rect& p = table[pal];
  osg_fill_rect(osg_left_margin() + p.x, p.y, p.w, p.h, kPreview, 0);
}

// The focus element of (row, col), focused or plain.
void redraw_object(int row, int col, int focused) {
  std::printf("[%s]%d:row(%d), col(%d), selected(%d)\n", __func__, __LINE__, row, col, focused);
  if (row <= kRowCams1) {
    if (col == kCopyColumn)
      draw_ch_cell(focused);
    else
      draw_cam_cell(row, col, focused);
  } else if (row <= kRowColor) {
    draw_value(row, focused);
  } else {
    menu_draw_button(&s_buttons[col], focused);
  }
}

void screen_draw() {
  if (!s_one_channel) {
    draw_ch_cell(s_row <= kRowCams1 && s_col == kCopyColumn);
    for (int r = kRowCams0; r <= kRowCams1; ++r)
      for (int c = 1; c <= kLastCamColumn; ++c) draw_cam_cell(r, c, r == s_row && c == s_col);
  }
  for (int r = kRowBright; r <= kRowColor; ++r) {
    draw_label(r);
    draw_value(r, r == s_row);
  }
  draw_preview();
  if (s_one_channel || s_row == kRowButtons) redraw_object(s_row, s_col, 1);
}

// ---- apply ----

// The edited copy into the configuration, then the current camera's tables
// (row 0: every camera's) to the microcontroller.
void apply(int row, int editing) {
  sysconf_copy_back(getconf_camera_ptr()->m_screen.cams, s_cams, sizeof s_cams);
  const screen_cam& c = s_cams[s_cur];
  int rc = 0;
  switch (row) {
    case kRowBright:
      rc |= mux_set_brightness(s_cur, c.bright, editing);
      break;
    case kRowContrast:
      rc |= mux_set_contrast(s_cur, c.contrast, editing);
      break;
    case kRowColor:
      rc |= mux_set_color(s_cur, c.color, editing);
      break;
    case kRowButtons:
      rc |= mux_set_brightness(s_cur, c.bright, editing);
      rc |= mux_set_contrast(s_cur, c.contrast, editing);
      rc |= mux_set_color(s_cur, c.color, editing);
      break;
    default:
      rc |= mux_set_brightness(kAllChannels, c.bright, editing);
      rc |= mux_set_contrast(kAllChannels, c.contrast, editing);
      rc |= mux_set_color(kAllChannels, c.color, editing);
      break;
  }
  if (rc != 0) std::fprintf(stderr, "screen setup: a picture table did not reach the microcontroller\n");
}

void set_adjusting(int on) { getstat_ptr()->cam_adjust_open.store(on); }

// ---- do_cmd: ENTER ----

void leave() {
  const screen_cam* live = getconf_camera_ptr()->m_screen.cams;
  bool changed;
  {
    std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
    changed = std::memcmp(live, s_cams, sizeof s_cams) != 0 || std::memcmp(live, s_open_cams, sizeof s_cams) != 0;
  }
  if (changed) {
    sysconf_copy_back(getconf_camera_ptr()->m_screen.cams, s_cams, sizeof s_cams);
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_CAMERA, CONF_CAMERA_SCREEN);
  }
  menu_back();
}

void close_spin(int row) {
  *field(s_cur, row) = trimbox_close(s_box);
  s_box = nullptr;
  s_spin_open = 0;
  set_adjusting(0);
}

void do_cmd(int row, int col) {
  if (row <= kRowCams1 && col == kCopyColumn) {
    s_popup = popup_init(lang_list(kCopied), 1, nullptr, POPUP_INFO, -1);
    for (screen_cam& c : s_cams) c = s_cams[s_cur];
    apply(kRowCams0, s_editing);
    return;
  }
  if (row <= kRowCams1) {
    const int n = row * kCamsPerRow + col - 1;
    if (n == s_cur) return;
    const int old = s_cur;
    s_cur = n;
    draw_cam_cell(old / kCamsPerRow, old % kCamsPerRow + 1, 0);
    for (int r = kRowBright; r <= kRowColor; ++r) draw_value(r, 0);
    if (mux_show_channel(n, 1) != 0) std::fprintf(stderr, "screen setup: camera %d not shown\n", n + 1);
    return;
  }
  if (row <= kRowColor) {
    if (!s_spin_open) {
      set_adjusting(1);
      draw_value(row, 0);
      const int x = osg_left_margin() + kSpinX + (setup_wide() ? kWideShift : 0);
      const int y = Y() + kLabelY + kRowPitch * (row - kRowBright);
      std::printf("%s[%d] : trimbox min(%d), max(%d)\n", __func__, __LINE__, kValueMin, kValueMax);
      s_box = trimbox_open(x, y, kValueMin, kValueMax, *field(s_cur, row), 1, 3, nullptr);
      s_spin_open = 1;
      s_editing = 1;
    } else {
      close_spin(row);
      draw_value(row, 1);
      s_editing = 0;
    }
    apply(row, s_editing);
    return;
  }
  if (col == kExitButton) {
    leave();
    return;
  }
  screen_cam& c = s_cams[s_cur];
  c.bright = c.contrast = c.color = kValueDefault;
  for (int r = kRowBright; r <= kRowColor; ++r) draw_value(r, 0);
  apply(kRowButtons, s_editing);
}

// ---- screen_action ----

// Steps of the open spin box: no wrap at either end; the value goes into
// the edited copy but is sent only when the box closes with ENTER.
int spin_key(dvr_message* msg) {
  const int v = trimbox_value(s_box);
  switch (msg->id) {
    case msg_key_down:
      if (v <= kValueMin) return 1;
      break;
    case msg_key_up:
      if (v >= kValueMax) return 1;
      break;
    case msg_key_menu:
      close_spin(s_row);
      s_editing = 0;
      draw_value(s_row, 1);
      return 1;
    default:
      return 0;
  }
  trimbox_key(s_box, msg);
  *field(s_cur, s_row) = trimbox_value(s_box);
  return 1;
}

void move(uint32_t id) {
  const bool one = s_one_channel != 0;
  switch (id) {
    case msg_key_left:
    case msg_key_right:
      if (s_row <= kRowCams1) {
        if (id == msg_key_left && s_col == kCopyColumn)
          s_row = kRowCams0, s_col = kLastCamColumn;
        else if (id == msg_key_right && s_col == kLastCamColumn)
          s_row = kRowCams0, s_col = kCopyColumn;
        else
          s_col += id == msg_key_left ? -1 : 1;
      } else if (s_row == kRowButtons) {
        s_col = 1 - s_col;
      }
      break;
    case msg_key_up:
      if (s_row == kRowCams0 || (one && s_row == kRowBright))
        s_row = kRowButtons, s_col = kExitButton;
      else if (s_row == kRowBright)
        s_row = kRowCams0, s_col = 1;
      else if (--s_row == kRowColor)
        s_col = 1;
      break;
    case msg_key_down:
      if (++s_row > kRowButtons)
        s_row = one ? kRowBright : kRowCams0, s_col = 1;
      else if (s_row == kRowBright)
        s_col = 1;
      break;
    default:
      break;
  }
}

int screen_action(dvr_message* msg) {
  if (s_popup != nullptr) {
    if (popup_key(s_popup, msg) && is_menu_or_enter_msg(msg)) {
      popup_close(s_popup);
      s_popup = nullptr;
    }
    return 1;
  }
  if (s_spin_open && spin_key(msg)) return 1;
  switch (msg->id) {
    case msg_key_menu:
      leave();
      return 1;
    case msg_key_enter:
      do_cmd(s_row, s_col);
      return 1;
    case msg_key_left:
    case msg_key_right:
    case msg_key_up:
    case msg_key_down: {
      if (s_spin_open) return 1;
      const int old_row = s_row, old_col = s_col;
      move(msg->id);
      if (s_row != old_row || s_col != old_col) {
        std::printf("draw prev row(%d), col(%d)\n", old_row, old_col);
        redraw_object(old_row, old_col, 0);
        std::printf("draw cur row(%d), col(%d)\n", s_row, s_col);
        redraw_object(s_row, s_col, 1);
      }
      return 1;
    }
    default:
      return 0;
  }
}

// ---- init and exit ----

void screen_initfunc() {
  sysconf_copy_out(s_cams, getconf_camera_ptr()->m_screen.cams, sizeof s_cams);
  std::memcpy(s_open_cams, s_cams, sizeof s_cams);
  s_one_channel = getconf_monitoring_ptr()->only_one_channel != 0;
  s_buttons[kDefaultButton] = {X() + kDefaultX, 0, lang_text(kDefaultText)};
  s_buttons[kExitButton] = {X() + kExitX, 0, lang_text(kExitText)};
  if (s_one_channel)
    s_row = kRowButtons, s_col = kExitButton;
  else
    s_row = kRowCams0, s_col = 1;
  s_spin_open = 0;
  s_box = nullptr;
  s_popup = nullptr;
  s_editing = 0;
  s_cur = 0;
  if (s_all_right == nullptr) s_all_right = read_bmp(kAllRightBmp);
  if (mux_show_channel(0, 1) != 0) std::fprintf(stderr, "screen setup: camera 1 not shown\n");
}

void screen_exitfunc() {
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

screen_setup_view screen_setup_inspect() { return {s_row, s_col, s_cur, s_spin_open != 0, s_popup != nullptr}; }
screen_cam* screen_setup_work() { return s_cams; }
