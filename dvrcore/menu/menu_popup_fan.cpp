// The fan popup: a titled warning box with one OK button over the cleared
// screen.
#include "menu_popup_fan.h"

#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_popup.h"
#include "mid_osg_tvia.h"

namespace {

constexpr int kFont = 1;
constexpr int kTitleBarHeight = 30;
constexpr int kTitleTextX = 10;
constexpr int kTitleTextUp = 23;  // the title's top above the box
constexpr int kPictureX = 20;
constexpr int kPictureY = 10;
constexpr int kLineX = 80;
constexpr int kLine1Y = 10;
constexpr int kLine2Y = 35;
constexpr int kButtonWidth = 96;  // the OK face's width the layout is made for
constexpr int kButtonUp = 42;     // the button's top above the box's bottom
const char kPictureFile[] = "util_warning.bmp";

// Language slots with their own box widths.
constexpr int kLangNarrow = 5;
constexpr int kLangMiddle = 8;
constexpr int kWidthWide = 455;
constexpr int kWidthNarrow = 230;
constexpr int kWidthMiddle = 340;
constexpr int kWidthOther = 320;

struct fan_popup_state {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = FAN_POPUP_HEIGHT;
  button_rec ok{0, 0, nullptr};
  bmp_image* picture = nullptr;
};
fan_popup_state s_fan;

void fan_popup_initfunc() {
  s_fan.width = fan_popup_width(cur_lang);
  s_fan.height = FAN_POPUP_HEIGHT;
  setstat_popup_busy(1);
  menu_cancel_live_modes();
  s_fan.x = (osg_usable_width() - s_fan.width) / 2;
  s_fan.y = (osg_screen_height() - s_fan.height - kTitleBarHeight) / 2 + kTitleBarHeight;
  // The OK button is centred on the box and its top sits 68 lines below the box's top (110 - 42);
  // for width 320 its x is the box's x plus 112.
  s_fan.ok = {s_fan.x + (s_fan.width - kButtonWidth) / 2, s_fan.y + s_fan.height - kButtonUp, lang_text(lang_fan_ok)};
  // The picture is read once and held until the exit function frees it, so reopening the popup
  // reads it again.
  if (s_fan.picture == nullptr) s_fan.picture = read_bmp(kPictureFile);
  osg_clear_screen();
}

// Title bar, body, picture, texts, then the button: each later step paints over the earlier fill.
void draw_popup_fan() {
  const int x = s_fan.x, y = s_fan.y;
  osg_fill_rect(x, y - kTitleBarHeight, s_fan.width, kTitleBarHeight, FAN_POPUP_TITLE_COLOUR, 1);
  draw_wtext(x + kTitleTextX, y - kTitleTextUp, lang_text(lang_fan_title), OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  osg_fill_rect(x, y, s_fan.width, s_fan.height, POPUP_FILL, 1);
  if (s_fan.picture != nullptr) draw_bmp(x + kPictureX, y + kPictureY, s_fan.picture);
  draw_wtext(x + kLineX, y + kLine1Y, lang_text(lang_fan_line1), OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  draw_wtext(x + kLineX, y + kLine2Y, lang_text(lang_fan_line2), OSG_WHITE, OSG_NO_COLOUR, kFont, GLYPH_DRAW);
  menu_draw_button(&s_fan.ok, 1);
}

// Every message is answered 0, ENTER included; ENTER alone leaves the popup for the live view.
int fan_popup_action(dvr_message* msg) {
  if (msg->id == msg_key_enter) {
    menu_exit();
    menu_restore_live_screen();
  }
  return 0;
}

// Undoes the busy mark set by the init function and drops the picture, which the next opening
// reloads.
void fan_popup_exitfunc() {
  setstat_popup_busy(0);
  bmp_free(s_fan.picture);
  s_fan.picture = nullptr;
}

menu_desc s_screen =
    make_menu().initfunc(fan_popup_initfunc).exitfunc(fan_popup_exitfunc).action(fan_popup_action).draw(draw_popup_fan);

}  // namespace

menu_desc* get_fan_popup_menu() { return &s_screen; }

// Slots without a case of their own, such as 0 and 7, get the 320 width.
int fan_popup_width(int lang) {
  switch (lang) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
      return kWidthWide;
    case kLangNarrow:
      return kWidthNarrow;
    case kLangMiddle:
      return kWidthMiddle;
    default:
      return kWidthOther;
  }
}

const lang_text_row lang_fan_title = lang_same_text(u"Fan Information");
const lang_text_row lang_fan_line1 = lang_same_text(u"Fan problem occurred.");
const lang_text_row lang_fan_line2 = lang_same_text(u"Please refer to manual.");
const lang_text_row lang_fan_ok = lang_same_text(u"OK");
