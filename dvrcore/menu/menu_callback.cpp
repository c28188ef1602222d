// The call-back screen: m_network.m_callback edited in a copy and handed to
// apply_network_callback on OK.
#include "menu_callback.h"

#include <cstdio>

#include "main_msg.h"
#include "main_net_apply.h"
#include "main_sysconf.h"
#include "menu_callback_testing.h"
#include "menu_control.h"
#include "menu_net_rows.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_widget.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"

namespace {

constexpr int kTitleEntry = 32;
constexpr int kRowCount = 4;
constexpr int kButtonCount = NET_BUTTON_COUNT;

// Layout.
constexpr int kLabelWidth = 320;
constexpr int kValueSpare = 384;
constexpr int kValueSpareWide = 464;
constexpr int kCellMargin = 10;
constexpr int kFirstRowY = 90;
constexpr uint32_t kActiveState = 16;
constexpr uint32_t kGreyState = 0;
constexpr int kLangOwnWidth = 6;  // the language whose dropdowns take their width uncapped

// Values.
constexpr int kOn = 1;
constexpr int kOctetMax = 255, kOctetDigits = 3, kOctets = 4;
constexpr int kPortMin = 7900, kPortMax = 7999, kPortDigits = 4;
constexpr int kRetryMin = 1, kRetryMax = 20, kRetryDigits = 2;

// ---- texts ----
const char16_t* const kLabelTexts[kRowCount] = {u"On / Off", u"IP Address", u"Port (UDP)", u"Retry"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const char16_t* const kOnOffTexts[2] = {u"Off", u"On"};
const lang_list_row kOnOff = lang_same_list(kOnOffTexts);

// ---- state ----
net_callback_conf s_copy;
table_rec s_focus;  // cur_row: focus row (4 = buttons); cur_col: focused button
bool s_editing = false;
dropdown_rec* s_dropdown = nullptr;
trimbox_rec* s_trimbox = nullptr;
int s_trimbox_x = 0;
int s_octet = 0;
int s_first_y = 0;
int s_value_width = 0;
button_rec s_buttons[kButtonCount];
char16_t s_text[32];  // a value cell's text while it is drawn
char s_text8[32];

void callback_initfunc();
void callback_enterfunc();
int callback_action(dvr_message* msg);
void callback_draw();
void draw_row(int row, int focused);
int row_key(int row, dvr_message* msg);
int row_above(int row);
int row_below(int row);
int last_row();
void press_ok();

const net_rows s_rows{&s_focus, s_buttons, kRowCount, draw_row, row_key, row_above, row_below, last_row, press_ok};

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_NETWORK)
                         .buttons(s_buttons, kButtonCount)
                         .initfunc(callback_initfunc)
                         .enterfunc(callback_enterfunc)
                         .action(callback_action)
                         .draw(callback_draw);

int& focus_row() { return s_focus.cur_row; }
int& focus_button() { return s_focus.cur_col; }
bool is_on() { return s_copy.onoff == kOn; }

// ---- geometry ----
int row_y(int row) { return s_first_y + MENU_ROW_PITCH * row; }
int label_x() { return setup_table_x(); }
int value_x() { return label_x() + kLabelWidth; }
int octet_x(int octet) { return net_octet_x(value_x(), kCellMargin, octet); }

bool row_active(int row) { return row == CALLBACK_ROW_ONOFF || (row > 0 && row < kRowCount && is_on()); }

// ---- value texts ----
const char16_t* value_text(int row) {
  char text[24];
  switch (row) {
    case CALLBACK_ROW_ONOFF:
      return s_copy.onoff == 0 || s_copy.onoff == kOn ? lang_list(kOnOff)[s_copy.onoff] : nullptr;
    case CALLBACK_ROW_IP:
      ip_to_text(uint32_t(s_copy.ip[0]), uint32_t(s_copy.ip[1]), uint32_t(s_copy.ip[2]), uint32_t(s_copy.ip[3]), text);
      break;
    case CALLBACK_ROW_PORT:
      std::snprintf(text, sizeof text, "%02d", s_copy.ipport);
      break;
    case CALLBACK_ROW_RETRY:
      std::snprintf(text, sizeof text, "%02d", s_copy.retry);
      break;
    default:
      return nullptr;
  }
  wstr_from_str(s_text, sizeof s_text / sizeof s_text[0], text);
  return s_text;
}

// ---- drawing ----
void draw_row(int row, int focused) {
  if (row < 0 || row >= kRowCount) return;
  const cell_rec label{kCellMargin, kLabelWidth, 0};
  menu_draw_cell(label_x(), s_first_y, row, &label, lang_list(kLabels)[row], -1, CELL_DRAW_ALL, 0);
  const bool active = row_active(row);
  const cell_rec value{kCellMargin, s_value_width, active ? kActiveState : kGreyState};
  menu_draw_cell(value_x(), s_first_y, row, &value, value_text(row), -1, CELL_DRAW_ALL, focused && active);
}

// ---- focus ----
int row_below(int row) {
  if (row == CALLBACK_ROW_ONOFF && !is_on()) return CALLBACK_ROW_BUTTONS;
  return row + 1;
}
int row_above(int row) { return row == CALLBACK_ROW_ONOFF ? CALLBACK_ROW_BUTTONS : row - 1; }

// ---- row 0: dropdown ----
int onoff_row_key(dvr_message* msg) {
  if (s_dropdown == nullptr) {
    if (msg->id != msg_key_enter) return 0;
    draw_row(CALLBACK_ROW_ONOFF, 0);
    const int w = cur_lang == kLangOwnWidth ? -s_value_width : s_value_width;
    s_dropdown = dropdown_open(value_x(), row_y(CALLBACK_ROW_ONOFF), w, lang_list(kOnOff), 2, s_copy.onoff);
    s_editing = s_dropdown != nullptr;
    return 1;
  }
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      dropdown_key(s_dropdown, msg);
      return 1;
    case msg_key_enter:
    case msg_key_menu: {
      const int v = dropdown_get_selected(s_dropdown);
      dropdown_close(s_dropdown);
      s_dropdown = nullptr;
      s_editing = false;
      if (msg->id == msg_key_enter) s_copy.onoff = v;
      net_draw_rows(s_rows);
      return 1;
    }
    default:
      return 1;
  }
}

// ---- rows 1-3: spin boxes ----
int32_t* spin_field(int row) {
  return row == CALLBACK_ROW_IP ? &s_copy.ip[s_octet] : row == CALLBACK_ROW_PORT ? &s_copy.ipport : &s_copy.retry;
}

void open_spin(int row, int octet) {
  s_octet = octet;
  s_trimbox_x = octet_x(row == CALLBACK_ROW_IP ? octet : 0);
  const int32_t v = *spin_field(row);
  if (row == CALLBACK_ROW_IP)
    s_trimbox = trimbox_open(s_trimbox_x, row_y(row), 0, kOctetMax, v, 1, kOctetDigits, nullptr);
  else if (row == CALLBACK_ROW_PORT)
    s_trimbox = trimbox_open(s_trimbox_x, row_y(row), kPortMin, kPortMax, v, 1, kPortDigits, nullptr);
  else
    s_trimbox = trimbox_open(s_trimbox_x, row_y(row), kRetryMin, kRetryMax, v, 1, kRetryDigits, nullptr);
  s_editing = s_trimbox != nullptr;
}

void store_spin(int row) {
  *spin_field(row) = trimbox_close(s_trimbox);
  s_trimbox = nullptr;
}

int spin_row_key(int row, dvr_message* msg) {
  if (s_trimbox == nullptr) {
    if (msg->id != msg_key_enter) return 0;
    open_spin(row, 0);
    return 1;
  }
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      trimbox_key(s_trimbox, msg);
      return 1;
    case msg_key_left:
    case msg_key_right: {
      int next = s_octet;
      if (row == CALLBACK_ROW_IP) {
        next += msg->id == msg_key_left ? -1 : 1;
        if (next < 0 || next >= kOctets) return 0;
      }
      store_spin(row);
      open_spin(row, next);
      return 1;
    }
    case msg_key_enter:
    case msg_key_menu:
      store_spin(row);
      s_editing = false;
      draw_row(row, 1);
      return 1;
    default:
      return 0;
  }
}

int row_key(int row, dvr_message* msg) {
  return row == CALLBACK_ROW_ONOFF ? onoff_row_key(msg) : spin_row_key(row, msg);
}

// ---- keys ----
int last_row() { return is_on() ? CALLBACK_ROW_RETRY : CALLBACK_ROW_ONOFF; }

void press_ok() {
  (void)apply_network_callback(&s_copy);
  menu_back();
}

// ---- callbacks ----
void callback_initfunc() {
  sysconf_copy_out(&s_copy, &getconf_network_ptr()->m_callback, sizeof s_copy);
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  s_first_y = osg_top_margin() + kFirstRowY;
  s_editing = false;
  s_dropdown = nullptr;
  s_trimbox = nullptr;
  s_octet = 0;
  s_screen.title = setup_title(kTitleEntry);
  net_rows_reset(s_rows, CALLBACK_ROW_ONOFF, label_x(), s_first_y);
  s_value_width = osg_usable_width() - (setup_wide() ? kValueSpareWide : kValueSpare);
}

void callback_enterfunc() {
  s_editing = false;
  s_dropdown = nullptr;
  s_trimbox = nullptr;
}

void callback_draw() { net_draw_all(s_rows); }

int callback_action(dvr_message* msg) { return net_rows_action(s_rows, msg); }

}  // namespace

menu_desc* get_callback_menu() { return &s_screen; }

callback_state callback_get_state() {
  return callback_state{focus_row(),
                        focus_button(),
                        s_editing,
                        s_dropdown != nullptr,
                        s_trimbox != nullptr,
                        s_trimbox != nullptr ? trimbox_value(s_trimbox) : 0,
                        s_trimbox_x,
                        s_octet,
                        s_value_width};
}

const net_callback_conf& callback_copy() { return s_copy; }

const char* callback_value_text(int row) { return net_text8(value_text(row), s_text8, sizeof s_text8); }

bool callback_row_active(int row) { return row_active(row); }
table_rec* callback_focus_table() { return &s_focus; }
